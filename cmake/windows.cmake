# Windows build: the resource script that every halvix executable carries, linked into
# halvix-sample, and the small programs that the Wine checks run (scripts/windows.sh test).
enable_language(RC)

set(HALVIX_ICON ${PROJECT_SOURCE_DIR}/icons/icon.ico CACHE FILEPATH
    "Application icon: six PNG images of 16, 24, 32, 48, 64 and 256 px")
if(NOT EXISTS ${HALVIX_ICON})
  message(FATAL_ERROR "The application icon ${HALVIX_ICON} is missing")
endif()
set(HALVIX_MANIFEST ${PROJECT_SOURCE_DIR}/res/windows/halvix.manifest)
configure_file(${PROJECT_SOURCE_DIR}/res/windows/halvix.rc.in ${CMAKE_BINARY_DIR}/halvix.rc @ONLY)
set_source_files_properties(${CMAKE_BINARY_DIR}/halvix.rc PROPERTIES
  OBJECT_DEPENDS "${HALVIX_ICON};${HALVIX_MANIFEST}")
add_library(halvix_resources OBJECT ${CMAKE_BINARY_DIR}/halvix.rc)

target_link_libraries(halvix-sample PRIVATE halvix_resources)

option(HALVIX_BUILD_WINDOWS_CHECKS "Build the programs that the Wine checks run" ON)
if(HALVIX_BUILD_WINDOWS_CHECKS)
  set(programs ${PROJECT_SOURCE_DIR}/tests/windows/programs)
  # The graphical-subsystem twin of the shipped executable: same resources, -mwindows.
  add_executable(halvix-gui-check WIN32 ${programs}/gui_check.cpp)
  target_link_libraries(halvix-gui-check PRIVATE halvix_resources version)
  add_executable(halvix-busy ${programs}/busy.cpp)
  add_executable(halvix-figures ${programs}/figures.cpp)
  target_link_libraries(halvix-figures PRIVATE halvix_monitor halvix_sysinfo halvix_text dxgi)
  add_executable(halvix-text-check ${programs}/text_check.cpp
    ${PROJECT_SOURCE_DIR}/src/sysinfo/windows/process_name.cpp)
  target_include_directories(halvix-text-check PRIVATE ${PROJECT_SOURCE_DIR}/src/sysinfo/windows
    ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(halvix-text-check PRIVATE halvix_text)
  add_executable(halvix-rules-check ${programs}/rules_check.cpp
    ${PROJECT_SOURCE_DIR}/src/sysinfo/device_rules.cpp)
  target_include_directories(halvix-rules-check PRIVATE ${PROJECT_SOURCE_DIR}/src)
  # Ending processes through the application's checks: a windowed child and a busy one.
  add_executable(halvix-window WIN32 ${programs}/window.cpp)
  target_link_options(halvix-window PRIVATE -municode)
  add_executable(halvix-end-check ${programs}/end_check.cpp)
  target_link_libraries(halvix-end-check PRIVATE halvix_process_end halvix_monitor halvix_sysinfo)
  # The details of one process through the same checks: a child of its own.
  add_executable(halvix-details-check ${programs}/details_check.cpp)
  target_link_options(halvix-details-check PRIVATE -municode)
  target_link_libraries(halvix-details-check PRIVATE halvix_process_end halvix_monitor
    halvix_sysinfo halvix_text)
  # What a process holds through the same checks: a child of its own with a TCP listener.
  add_executable(halvix-holdings-check ${programs}/holdings_check.cpp)
  target_link_options(halvix-holdings-check PRIVATE -municode)
  target_link_libraries(halvix-holdings-check PRIVATE halvix_process_end halvix_monitor
    halvix_sysinfo ws2_32)
  # What the checks of halvix.exe use: a reader of its message box and its window, and a
  # stand-in for the desktop's browser.
  add_executable(halvix-window-tool ${programs}/window_tool.cpp)
  add_executable(halvix-url-catcher ${programs}/url_catcher.cpp)
  foreach(program halvix-gui-check halvix-busy halvix-figures halvix-text-check
          halvix-rules-check halvix-window halvix-end-check halvix-details-check halvix-holdings-check
          halvix-window-tool
          halvix-url-catcher)
    target_compile_options(${program} PRIVATE -Wall -Wextra)
  endforeach()
endif()
