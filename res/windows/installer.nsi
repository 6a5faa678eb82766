; The per-user installer: halvix-setup-x64.exe, built by makensis from the files of the zip.
; makensis -DBUILD=<build-win> -DICON=<icon.ico> -DVERSION=<x.y.z> -DAPP_ID=<identifier>
;   -DOUT=<installer> installer.nsi
Unicode true
; A 64-bit installer: the program is x64 only, and so is the Wine that tests it.
Target amd64-unicode
!include "LogicLib.nsh"
!include "x64.nsh"
!include "WinVer.nsh"
!include "FileFunc.nsh"
!include "Win\COM.nsh"
!include "Win\Propkey.nsh"

!define RUNTIME_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define RUNTIME_PAGE "https://developer.microsoft.com/microsoft-edge/webview2/"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\halvix"
; The web view's data folder that halvix.exe keeps.
!define DATA_FOLDER "$LOCALAPPDATA\halvix"
; A process snapshot's entry (PROCESSENTRY32W on x64): its size, and where the file name starts.
!define ENTRY_SIZE 568
!define ENTRY_NAME_AT 44

Name "halvix"
OutFile "${OUT}"
; Per user: no administrator rights, nothing written outside the user's profile.
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\halvix"
SetCompressor /SOLID lzma
Icon "${ICON}"
UninstallIcon "${ICON}"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Var runtime

; A running halvix holds its files open: replacing or deleting them would fail half way
; ("Error opening file for writing"). Close it first; silent, give up. Both programs count:
; halvix-sample.exe (a console, or the endpoint in the background) shows no window to look for,
; so the processes are looked up by their file names.
!macro NOT_RUNNING un
Function ${un}halvix_running  ; $0: 1 when halvix.exe or halvix-sample.exe runs, else 0
  StrCpy $0 0
  System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'  ; TH32CS_SNAPPROCESS
  System::Alloc ${ENTRY_SIZE}
  Pop $2
  System::Call '*$2(i ${ENTRY_SIZE})'
  ; A failed snapshot (an invalid handle) makes the first call fail: nothing is found.
  System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
  ${DoWhile} $3 != 0
    IntPtrOp $4 $2 + ${ENTRY_NAME_AT}
    System::Call 'kernel32::lstrcpynW(w .r5, p r4, i 260)'
    ${If} $5 == "halvix.exe"
    ${OrIf} $5 == "halvix-sample.exe"
      StrCpy $0 1
      ${Break}
    ${EndIf}
    System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
  ${Loop}
  System::Free $2
  System::Call 'kernel32::CloseHandle(p r1)'
FunctionEnd

Function ${un}not_running
  retry:
  Call ${un}halvix_running
  ${If} $0 != 0
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "halvix is running. Close it, then choose Retry." /SD IDCANCEL IDRETRY retry
    Abort
  ${EndIf}
FunctionEnd
!macroend
!insertmacro NOT_RUNNING ""
!insertmacro NOT_RUNNING "un."

; The shortcut carries the AppUserModelID that halvix.exe gives its process, so that the taskbar
; takes a pinned shortcut and the running window for one application.
Function set_shortcut_app_id
  !insertmacro ComHlpr_CreateInProcInstance ${CLSID_ShellLink} ${IID_IShellLink} r0 ""
  ${If} $0 P<> 0
    ${IUnknown::QueryInterface} $0 '("${IID_IPersistFile}",.r1)'
    ${If} $1 P<> 0
      ${IPersistFile::Load} $1 '("$SMPROGRAMS\halvix.lnk",2)'  ; STGM_READWRITE
      ${IUnknown::QueryInterface} $0 '("${IID_IPropertyStore}",.r2)'
      ${If} $2 P<> 0
        System::Call '*${SYSSTRUCT_PROPERTYKEY}(${PKEY_AppUserModel_ID})p.r3'
        System::Call '*(&w64 "${APP_ID}")p.r5'
        System::Call '*${SYSSTRUCT_PROPVARIANT}(${VT_LPWSTR},,&i8 r5)p.r4'
        ${IPropertyStore::SetValue} $2 '($3,$4)'
        ${IPropertyStore::Commit} $2 ""
        ${IUnknown::Release} $2 ""
        System::Free $3
        System::Free $4
        System::Free $5
        ${IPersistFile::Save} $1 '("$SMPROGRAMS\halvix.lnk",1)'
      ${EndIf}
      ${IUnknown::Release} $1 ""
    ${EndIf}
    ${IUnknown::Release} $0 ""
  ${EndIf}
FunctionEnd

Function un.onInit
  Call un.not_running
FunctionEnd

Function .onInit
  Call not_running
  ${IfNot} ${RunningX64}
    MessageBox MB_OK|MB_ICONSTOP "halvix needs 64-bit Windows." /SD IDOK
    Abort
  ${EndIf}
  ; The oldest Windows that halvix runs on: Windows 10 (1507).
  ${IfNot} ${AtLeastWin10}
    MessageBox MB_OK|MB_ICONSTOP "halvix needs Windows 10 or later." /SD IDOK
    Abort
  ${EndIf}
  ; The Evergreen runtime records its version for the machine or for the user.
  SetRegView 64
  ReadRegStr $runtime HKLM "SOFTWARE\WOW6432Node\${RUNTIME_CLIENT}" "pv"
  ${If} $runtime == ""
  ${OrIf} $runtime == "0.0.0.0"
    ReadRegStr $runtime HKCU "Software\${RUNTIME_CLIENT}" "pv"
  ${EndIf}
  ${If} $runtime == ""
  ${OrIf} $runtime == "0.0.0.0"
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "halvix needs the Microsoft Edge WebView2 Runtime, which is not installed on this computer.$\n$\nGet the Evergreen runtime from ${RUNTIME_PAGE} and halvix will start.$\n$\nInstall halvix now anyway?" /SD IDYES IDYES runtime_done
    Abort
  runtime_done:
  ${EndIf}
FunctionEnd

Section
  SetOutPath "$INSTDIR"
  File "${BUILD}/halvix.exe"
  File "${BUILD}/WebView2Loader.dll"
  File "${BUILD}/halvix-sample.exe"
  File "${BUILD}/NOTICES.txt"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\halvix.lnk" "$INSTDIR\halvix.exe"
  Call set_shortcut_app_id
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "halvix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "halvix"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\halvix.exe"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  ; In KiB, as Programs and Features shows it.
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\halvix.lnk"
  Delete "$INSTDIR\halvix.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\halvix-sample.exe"
  Delete "$INSTDIR\NOTICES.txt"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The web view's data (its cache, storage and settings) is the user's: offered, kept when silent.
  ${If} ${FileExists} "${DATA_FOLDER}\*.*"
    MessageBox MB_YESNO|MB_ICONQUESTION "Also remove halvix's web view data in ${DATA_FOLDER}?" /SD IDNO IDNO data_kept
    RMDir /r "${DATA_FOLDER}"
    data_kept:
  ${EndIf}
SectionEnd
