#!/usr/bin/env python3
"""Writes newer_than_1507.txt: the Windows functions that Windows 10 1507 (build 10240) does not
export, from the Windows SDK's own version guards.

Usage: newer_than_1507.py [--include SDK_INCLUDE] [--out FILE]

Without --include, `dotnet restore` fetches the SDK's headers (the Microsoft.Windows.SDK.CPP
package, pinned below) into a temporary folder. The headers of every system library that
halvix's programs import are preprocessed twice with the host's gcc (preprocessor only):
for the newest target (NTDDI_VERSION, WINVER and _WIN32_WINNT at their highest) and for
Windows 10 1507 (NTDDI_VERSION = NTDDI_WIN10). A function declared only for the newest target
is newer than 1507.

Two of the SDK's guards do not tell the releases of Windows 10 apart, and what they hold counts
as newer, to be safe: user32's WINVER 0x0604 to 0x0607 (IsWindowArranged, of Windows 11, is
under 0x0604) and a plain _WIN32_WINNT_WIN10 (TlsGetValue2, of Windows 11, is under one): the
1507 pass is made with the Windows 8.1 values of WINVER and _WIN32_WINNT, NTDDI_VERSION alone
at 1507. DOCUMENTED_AFTER_1507 adds the few
functions whose guard is older than their documented minimum.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

SDK_PACKAGE = "Microsoft.Windows.SDK.CPP"
SDK_VERSION = "10.0.26100.9169"

# Every system library that halvix.exe and halvix-sample.exe import, by its header; winsock2.h
# before windows.h, as the network headers want.
HEADERS = ["winsock2.h", "ws2tcpip.h", "windows.h", "winternl.h", "ip2string.h", "iphlpapi.h",
           "dwmapi.h", "dxgi1_6.h", "pdh.h", "powrprof.h", "psapi.h", "sddl.h", "tlhelp32.h",
           "shellapi.h", "shlobj.h", "shobjidl.h", "shlwapi.h", "shellscalingapi.h", "urlmon.h",
           "wtsapi32.h", "objbase.h"]

# Declared for Windows 10 of any release, documented from a later one (their pages'
# "Minimum supported client").
DOCUMENTED_AFTER_1507 = {
    "SetThreadDescription": "1607",
    "GetThreadDescription": "1607",
}

# An x64 compiler of Microsoft's, as the headers test for it.
MACHINE = ["-D_WIN32", "-D_WIN64", "-D_M_AMD64=100", "-D_M_X64=100", "-D_AMD64_",
           "-D_MSC_VER=1930", "-D_MSC_FULL_VER=193000000", "-D_INTEGRAL_MAX_BITS=64"]
NEWEST = ["-DNTDDI_VERSION=0x0A0000FF", "-DWINVER=0x0A00", "-D_WIN32_WINNT=0x0A00"]
WINDOWS_1507 = ["-DNTDDI_VERSION=0x0A000000", "-DWINVER=0x0603", "-D_WIN32_WINNT=0x0603"]


def restore(folder):
    """The SDK's Include/<version> folder, fetched with dotnet restore into `folder`."""
    project = os.path.join(folder, "sdk.csproj")
    with open(project, "w") as f:
        f.write('<Project Sdk="Microsoft.NET.Sdk"><PropertyGroup><TargetFramework>net8.0'
                '</TargetFramework></PropertyGroup><ItemGroup><PackageReference Include="'
                f'{SDK_PACKAGE}" Version="[{SDK_VERSION}]" /></ItemGroup></Project>\n')
    subprocess.run(["dotnet", "restore", project, "--packages", os.path.join(folder, "nuget")],
                   check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, DOTNET_CLI_TELEMETRY_OPTOUT="1", DOTNET_NOLOGO="1"))
    include = os.path.join(folder, "nuget", SDK_PACKAGE.lower(), SDK_VERSION, "c", "Include")
    return os.path.join(include, sorted(os.listdir(include))[-1])


def header_farm(include, farm):
    """The SDK's headers under their own names and in lower case: they include each other with
    either spelling, as a case-blind file system allows."""
    for part in ("um", "shared", "ucrt"):
        for name in os.listdir(os.path.join(include, part)):
            for spelling in (name, name.lower()):
                link = os.path.join(farm, spelling)
                if not os.path.lexists(link):
                    os.symlink(os.path.join(include, part, name), link)


def declared(farm, stubs, probe, target):
    """The functions that the headers declare for `target`. A header of Microsoft's compiler
    (vcruntime.h, stdarg.h, ...) is an empty stand-in; one asked for in another spelling than
    the farm has is linked under it."""
    while True:
        result = subprocess.run(["gcc", "-E", "-P", "-nostdinc", "-undef", "-I", stubs, "-I",
                                 farm, *MACHINE, *target, probe], capture_output=True, text=True)
        missing = re.search(r"fatal error: (\S+): No such file", result.stderr)
        if not missing:
            break
        name = missing.group(1)
        if os.path.exists(os.path.join(farm, name.lower())):
            os.symlink(os.path.realpath(os.path.join(farm, name.lower())), os.path.join(farm, name))
        else:
            os.makedirs(os.path.dirname(os.path.join(stubs, name)), exist_ok=True)
            open(os.path.join(stubs, name), "w").close()
    if result.returncode != 0:
        sys.exit(f"preprocessing failed: {result.stderr[-2000:]}")
    # WINAPI, NTAPI, STDAPI: every exported function of these headers is declared __stdcall.
    return set(re.findall(r"__stdcall\s+([A-Za-z_]\w*)\s*\(", result.stdout))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--include", help="the SDK's Include/<version> folder")
    parser.add_argument("--out", default=os.path.join(os.path.dirname(__file__),
                                                      "newer_than_1507.txt"))
    options = parser.parse_args()
    with tempfile.TemporaryDirectory() as work:
        include = options.include or restore(work)
        farm, stubs = os.path.join(work, "farm"), os.path.join(work, "stubs")
        os.makedirs(farm)
        os.makedirs(stubs)
        header_farm(include, farm)
        probe = os.path.join(work, "probe.c")
        with open(probe, "w") as f:
            f.writelines(f"#include <{header}>\n" for header in HEADERS)
        newer = declared(farm, stubs, probe, NEWEST) - declared(farm, stubs, probe, WINDOWS_1507)
        version = os.path.basename(os.path.normpath(include))
    newer |= set(DOCUMENTED_AFTER_1507)
    with open(options.out, "w") as f:
        f.write(f"# Functions that Windows 10 1507 does not export: the Windows SDK {version}'s\n"
                f"# version guards, written by newer_than_1507.py. One name a line.\n")
        f.writelines(f"{name}\n" for name in sorted(newer))
    print(f"{len(newer)} functions newer than 1507 written to {options.out}")


if __name__ == "__main__":
    main()
