#!/usr/bin/python3
"""Checks of the Windows executables: their resources read back from the files, and their
figures under Wine. One line per check, then "N passed, N failed"; the exit status is 1 when any
check failed.

Usage: wine_checks.py --build BUILD_DIR --wine /usr/lib/wine/wine64
"""

import argparse
import contextlib
import fcntl
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import xml.etree.ElementTree as ET

import pefile

import halvix_checks
from check_report import (BATTERY_KEYS, FILESYSTEM_KEYS, GPU_KEYS, PROCESS_KEYS, RECORD_KEYS, CheckFailed, expect,
                          wait_for_output)

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
ICON_FILE = os.path.join(ROOT, "icons", "icon.ico")
ICON_SIZES = {16, 24, 32, 48, 64, 256}

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
SUBSYSTEM_GUI, SUBSYSTEM_CONSOLE = 2, 3
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

# A non-ASCII image name, with a character outside the Basic Multilingual Plane (a surrogate
# pair in the system's UTF-16), for the busy helper: its name must come back as the same text.
BUSY_NAME = "halvix-busy-\u00e4\u8a18\U0001F600.exe"


class Report:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def run(self, name, check, *args):
        try:
            check(*args)
        except CheckFailed as failure:
            self.failed += 1
            print(f"FAIL  {name}: {failure}", flush=True)
        except Exception as error:  # a crash of the check itself is a failure too, not an abort
            self.failed += 1
            print(f"FAIL  {name}: {type(error).__name__}: {error}", flush=True)
        else:
            self.passed += 1
            print(f"ok    {name}", flush=True)


# --- resources, read from the files ---------------------------------------------------------

def resource_entries(pe, type_id):
    """{id: [data bytes for each language]} of one resource type."""
    found = {}
    expect(hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"), "no resources")
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if type_entry.id != type_id:
            continue
        for entry in type_entry.directory.entries:
            found[entry.id] = [
                pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                for lang in entry.directory.entries
            ]
    return found


def icon_file_images(path):
    """{size: PNG bytes} of an .ico file whose images are stored as PNG."""
    with open(path, "rb") as f:
        data = f.read()
    _, kind, count = struct.unpack_from("<HHH", data, 0)
    expect(kind == 1, f"{path} is not an icon file")
    images = {}
    for i in range(count):
        _, _, _, _, _, _, size, offset = struct.unpack_from("<BBBBHHII", data, 6 + 16 * i)
        image = data[offset:offset + size]
        images[png_size(image)[0]] = image
    return images


def png_size(image):
    """(width, height, bit depth, colour type) of a PNG image."""
    expect(image.startswith(PNG_SIGNATURE) and image[12:16] == b"IHDR", "an icon image is not PNG")
    width, height, depth, colour = struct.unpack_from(">IIBB", image, 16)
    return width, height, depth, colour


def check_subsystem(pe, expected):
    actual = pe.OPTIONAL_HEADER.Subsystem
    expect(actual == expected, f"subsystem {actual}, expected {expected}")


def check_version_strings(pe):
    expect(hasattr(pe, "FileInfo"), "no version block")
    tables = {}
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                tables[table.LangID] = {k.decode(): v.decode() for k, v in table.entries.items()}
    expect(list(tables) == [b"000004b0"], f"string tables {list(tables)}, expected only 000004b0")
    expected = {"CompanyName": "halvix", "FileDescription": "halvix", "ProductName": "halvix",
                "FileVersion": "0.1.0", "ProductVersion": "0.1.0"}
    expect(tables[b"000004b0"] == expected, f"strings {tables[b'000004b0']}")


def check_fixed_version(pe):
    fixed = pe.VS_FIXEDFILEINFO[0]
    versions = (fixed.FileVersionMS, fixed.FileVersionLS, fixed.ProductVersionMS,
                fixed.ProductVersionLS)
    expect(versions == (0x00010000, 0, 0x00010000, 0),
           "fixed versions " + ", ".join(hex(v) for v in versions) + ", expected 1.0.0.0")
    expect(fixed.FileType == 1, f"file type {fixed.FileType}, expected an application (1)")
    expect(fixed.FileOS == 0x40004, f"file OS {hex(fixed.FileOS)}, expected Windows NT 32-bit")


def check_icon_group(pe, application_images):
    groups = resource_entries(pe, RT_GROUP_ICON)
    expect(list(groups) == [32512], f"icon groups {list(groups)}, expected only 32512")
    expect(len(groups[32512]) == 1, "icon group 32512 is there in several languages")
    group = groups[32512][0]
    _, kind, count = struct.unpack_from("<HHH", group, 0)
    expect(kind == 1 and count == 6, f"icon group of type {kind} with {count} images")
    icons = resource_entries(pe, RT_ICON)
    seen = set()
    for i in range(count):
        width, height, _, _, _, bits, size, icon_id = struct.unpack_from("<BBBBHHIH", group, 6 + 14 * i)
        expect(bits == 32, f"image {icon_id} has {bits} bits per pixel")
        image = icons[icon_id][0]
        expect(len(image) == size, f"image {icon_id} is {len(image)} bytes, the group says {size}")
        png_width, png_height, depth, colour = png_size(image)
        expect(png_width == png_height and depth == 8 and colour == 6,
               f"image {icon_id} is {png_width}x{png_height}, depth {depth}, colour type {colour}")
        # The directory stores 256 as 0.
        expect((width or 256, height or 256) == (png_width, png_height),
               f"image {icon_id}: directory says {width}x{height}, PNG is {png_width}x{png_height}")
        expect(image == application_images.get(png_width),
               f"the {png_width} px image differs from the application icon's")
        seen.add(png_width)
    expect(seen == ICON_SIZES, f"image sizes {sorted(seen)}")


def check_manifest(pe):
    manifests = resource_entries(pe, RT_MANIFEST)
    expect(list(manifests) == [1] and len(manifests[1]) == 1,
           f"manifests {[(k, len(v)) for k, v in manifests.items()]}, expected one with id 1")
    root = ET.fromstring(manifests[1][0])
    ns = "{urn:schemas-microsoft-com:asm.v1}"
    elements = [element.tag for element in root.iter()]
    expected = [ns + "assembly", ns + "dependency", ns + "dependentAssembly", ns + "assemblyIdentity"]
    expect(elements == expected, f"manifest elements {elements}, expected only the one dependency")
    identity = root.find(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity").attrib
    expect(identity == {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
                        "version": "6.0.0.0", "processorArchitecture": "*",
                        "publicKeyToken": "6595b64144ccf1df", "language": "*"},
           f"dependency {identity}")


# --- Wine -----------------------------------------------------------------------------------

class Wine:
    def __init__(self, loader, prefix, display=None):
        self.loader = loader
        self.server = os.path.join(os.path.dirname(loader), "wineserver")
        self.env = dict(os.environ, WINEPREFIX=prefix, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")  # no runtime installers at boot
        # Programs that open windows get an X server of their own (display).
        self.env.pop("DISPLAY", None)
        if display:
            self.env["DISPLAY"] = display
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            print("creating the Wine prefix (once per build tree)", flush=True)
            subprocess.run([loader, "wineboot", "-i"], env=self.env, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        # Keep one server for every program of the checks (Wine lists only the processes of its
        # own server); a server left from the boot just takes this role.
        subprocess.run([self.server, "-p"], env=self.env, stderr=subprocess.DEVNULL)

    # Output goes to files, not pipes: services that Wine starts on the way inherit the
    # handles and would hold a pipe open long after the program ended.
    def run(self, program, *args, timeout=60, display=None):
        env = dict(self.env, DISPLAY=display) if display else self.env
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.run([self.loader, program, *args], env=env, timeout=timeout,
                                     stdout=out, stderr=err)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(process.args, process.returncode,
                                               out.read().decode(), err.read().decode())

    def start(self, program, *args, output, errors=subprocess.DEVNULL, env=None):
        return subprocess.Popen([self.loader, program, *args], env=dict(self.env, **(env or {})),
                                stdout=output, stderr=errors)

    def stop(self):
        subprocess.run([self.server, "-k"], env=self.env)


def host_memory_total():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) * 1024
    raise CheckFailed("no MemTotal in /proc/meminfo")



def host_pids(program):
    """Pids of the host processes that run a Windows program. Wine rewrites such a process's
    command line to begin with the program's path as it was started."""
    start = program.encode()
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:  # the process ended meanwhile
            continue
        if command.startswith(start) and command[len(start):len(start) + 1] in b" \0":
            yield pid


def host_cpu_seconds(program):
    """Processor time that the host gave the process running a Windows program, or None."""
    for pid in host_pids(program):
        try:
            with open(f"/proc/{pid}/stat", "rb") as f:
                fields = f.read().rsplit(b")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
        except (OSError, IndexError, ValueError):
            continue
    return None


def resident_bytes(program):
    """Resident size of the host process that runs a Windows program, or None."""
    for pid in host_pids(program):
        try:
            # As bytes: its Name line is cut at 15 bytes, maybe inside a character.
            with open(f"/proc/{pid}/status", "rb") as f:
                for line in f:
                    if line.startswith(b"VmRSS:"):
                        return int(line.split()[1]) * 1024
        except OSError:  # the process ended meanwhile
            continue
    return None


def host_interfaces():
    """{interface: (received, sent)} from the host's own counters."""
    counters = {}
    with open("/proc/net/dev") as f:
        for line in f.readlines()[2:]:
            name, fields = line.split(":", 1)
            values = fields.split()
            counters[name.strip()] = (int(values[0]), int(values[8]))
    return counters


class LoopbackTraffic:
    """Sends UDP datagrams to 127.0.0.1 while it is open: traffic that must not count."""

    def __enter__(self):
        self.socket = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.socket.bind(("127.0.0.1", 0))
        self.socket.settimeout(1)
        self.running = True
        self.thread = threading.Thread(target=self._send)
        self.thread.start()
        return self

    def _send(self):
        address = self.socket.getsockname()
        payload = bytes(8192)
        while self.running:
            try:
                self.socket.sendto(payload, address)
                self.socket.recv(65536)
            except OSError:  # a lost datagram only means less traffic
                pass
            time.sleep(0.001)

    def __exit__(self, *_):
        self.running = False
        self.thread.join()
        self.socket.close()


class Figures:
    """What the programs printed under Wine, gathered once and read by several checks."""

    def __init__(self, wine, build):
        busy_path = os.path.join(build, BUSY_NAME)
        shutil.copyfile(os.path.join(build, "halvix-busy.exe"), busy_path)
        busy_output = os.path.join(build, "busy-output.txt")
        # The helper fills the highest processor this process may use (the busy processor check).
        self.busy_processor = max(p for p in os.sched_getaffinity(0) if p < 64)
        with open(busy_output, "wb") as output:
            busy = wine.start(busy_path, "60", str(self.busy_processor), output=output)
        try:
            self.busy_started = wait_for_output(busy_output, b"busy", 60)
            # What the host's scheduler really gave the helper while it was measured: on a busy
            # machine a spinning thread gets less than its whole processor.
            cpu_before, time_before = host_cpu_seconds(busy_path), time.monotonic()
            self.listed_before = host_listed_interfaces()
            self.sample = wine.run(os.path.join(build, "halvix-sample.exe"), "--count", "2")
            self.listed_after = host_listed_interfaces()
            cpu_after, time_after = host_cpu_seconds(busy_path), time.monotonic()
            self.busy_host_share = None
            if cpu_before is not None and cpu_after is not None:
                self.busy_host_share = 100 * (cpu_after - cpu_before) / (time_after - time_before)
            self.busy_resident = resident_bytes(busy_path)
            with LoopbackTraffic():
                self.interfaces_before = host_interfaces()
                self.figures = wine.run(os.path.join(build, "halvix-figures.exe"))
                self.interfaces_after = host_interfaces()
        finally:
            busy.kill()
            busy.wait()

    def records(self):
        expect(self.sample.returncode == 0,
               f"exit status {self.sample.returncode}: {self.sample.stderr.strip()}")
        lines = self.sample.stdout.splitlines()
        expect(len(lines) == 2, f"{len(lines)} lines, expected 2")
        return [json.loads(line) for line in lines]

    def facility(self):
        expect(self.figures.returncode == 0,
               f"exit status {self.figures.returncode}: {self.figures.stderr.strip()}")
        return json.loads(self.figures.stdout)

    def host_growth(self, loopback):
        """Bytes (received, sent) that the host counted while the facility measured."""
        growth = [0, 0]
        for name, after in self.interfaces_after.items():
            if (name == "lo") == loopback:
                before = self.interfaces_before.get(name, (0, 0))
                growth = [growth[0] + after[0] - before[0], growth[1] + after[1] - before[1]]
        return growth


class Unavailable:
    """Stands for the figures when gathering them failed: every check that reads them fails."""

    def __init__(self, error):
        self.error = error

    def __getattr__(self, _):
        raise CheckFailed(f"gathering the figures failed: {type(self.error).__name__}: {self.error}")


def check_two_records(figures):
    for record in figures.records():
        expect(list(record) == RECORD_KEYS, f"keys {list(record)}")
        for process in record["all_processes"]:
            expect(list(process) == PROCESS_KEYS, f"process keys {list(process)}")


def check_device_lists(figures):
    for record in figures.records():
        for devices in ("disks", "interfaces", "gpus", "sensors", "batteries"):
            expect(isinstance(record[devices], list), f"{devices}: {record[devices]!r}")

def check_power(figures):
    """No sensor without a vendor's driver; each battery the battery class lists, with every
    key; the mains flag as GetSystemPowerStatus gives it, or null where it does not know."""
    for record in figures.records():
        expect(record["sensors"] == [], f"sensors {record['sensors']}")
        for battery in record["batteries"]:
            expect(list(battery) == BATTERY_KEYS, f"battery keys {list(battery)}")
        expect(record["mains_power"] in (True, False, None), f"mains {record['mains_power']!r}")


def prefix_drives(prefix):
    """The prefix's drive letters that lead to a folder ("c:" to drive_c, "z:" to /), as
    "C:\\"; the "x::" entries name devices, not drives."""
    folder = os.path.join(prefix, "dosdevices")
    return sorted(name[0].upper() + ":\\" for name in os.listdir(folder)
                  if len(name) == 2 and name[1] == ":" and os.path.isdir(os.path.join(folder, name)))


def check_filesystems(figures, prefix):
    """Each record lists the prefix's drives, read for every record halvix-sample prints, each
    with every key and a size above 0, no more used or available than the size."""
    drives = prefix_drives(prefix)
    expect("C:\\" in drives, f"the prefix's drives {drives}")
    for record in figures.records():
        listed = record["filesystems"]
        expect(sorted(f["mount_point"] for f in listed) == drives,
               f"filesystems {[f['mount_point'] for f in listed]}, the prefix's drives {drives}")
        for f in listed:
            expect(list(f) == FILESYSTEM_KEYS, f"filesystem keys {list(f)}")
            expect(f["size"] > 0 and 0 <= f["used"] <= f["size"] and 0 <= f["available"] <= f["size"],
                   f"sizes {f}")
            expect(f["type"] != "" and f["read_only"] in (True, False), f"volume {f}")


def expect_gpus_of(records, adapters):
    """One entry per hardware adapter that DXGI lists beside the facility, in its order, each
    with every key; Wine has no performance counters for them, so no load and no memory used."""
    hardware = [a["name"] for a in adapters if not a["software"]]
    for record in records:
        gpus = record["gpus"]
        expect([g["name"] for g in gpus] == hardware, f"graphics processors {gpus}, DXGI {hardware}")
        for gpu in gpus:
            expect(list(gpu) == GPU_KEYS, f"graphics processor keys {list(gpu)}")
            expect(gpu["load"] is None and gpu["memory_used"] is None, f"counters under Wine {gpu}")


def check_gpu_list(figures):
    # Without a display Wine's DXGI lists no adapter: the list is empty.
    expect_gpus_of(figures.records(), figures.facility()["dxgi_adapters"])


def check_gpu_list_on_display(wine, build):
    # With one, Wine lists the adapter it stands for the display's renderer with.
    with own_display() as display:
        wine.stop()
        adapters = wine.run(os.path.join(build, "halvix-figures.exe"), "--adapters",
                            display=display)
        sample = wine.run(os.path.join(build, "halvix-sample.exe"), "--count", "2",
                          display=display)
        wine.stop()
    expect(adapters.returncode == 0 and sample.returncode == 0,
           f"exit status {adapters.returncode}, {sample.returncode}: {sample.stderr.strip()}")
    listed = json.loads(adapters.stdout)["dxgi_adapters"]
    expect(any(not a["software"] for a in listed), f"no hardware adapter on the display: {listed}")
    expect_gpus_of([json.loads(line) for line in sample.stdout.splitlines()], listed)


def host_listed_interfaces():
    """The host's interfaces that the facility lists: up or having carried traffic, loopback
    left out, as Wine names them (by the host's own names)."""
    listed = set()
    for name, (received, sent) in host_interfaces().items():
        if name == "lo":
            continue
        try:
            with open(f"/sys/class/net/{name}/operstate") as state:
                up = state.read().strip() == "up"
        except OSError:
            up = False
        if up or received or sent:
            listed.add(name)
    return listed


def host_ipv4(name):
    """The interface's primary IPv4 address as the host's kernel gives it, or None."""
    request = struct.pack("256s", name.encode()[:15])
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as probe:
        try:
            answer = fcntl.ioctl(probe.fileno(), 0x8915, request)  # SIOCGIFADDR
        except OSError:  # no address, or no such interface
            return None
    return socket.inet_ntoa(answer[20:24])


def check_interface_list(figures):
    # What the host listed before and after the sample: an interface that came or went in
    # between (another program's) may be in the record or not.
    surely, maybe = figures.listed_before & figures.listed_after, figures.listed_before | figures.listed_after
    for record in figures.records():
        names = {entry["name"] for entry in record["interfaces"]}
        expect(surely <= names <= maybe,
               f"interfaces {sorted(names)}, the host lists {sorted(surely)} (and maybe "
               f"{sorted(maybe - surely)})")
        for entry in record["interfaces"]:
            expect(entry["kind"] in ("wired", "wireless", "virtual", "tunnel"), f"entry {entry}")
            expect(isinstance(entry["rx_speed"], int) and isinstance(entry["ipv4"], str),
                   f"entry {entry}")
    # halvix-sample reads the details: where the host gives an interface an IPv4 address, the
    # record has it (an empty one is the fault of formatting that needs Winsock started).
    last = figures.records()[-1]
    for entry in last["interfaces"]:
        host = host_ipv4(entry["name"])
        if host is not None:
            expect(entry["ipv4"] == host, f"address {entry['ipv4']!r} of {entry['name']}, the host "
                   f"gives {host}")
        elif entry["ipv4"]:
            expect(entry["ipv4"].count(".") == 3, f"address {entry['ipv4']!r} of {entry['name']}")


def check_processor_count(figures):
    processors = figures.facility()["processors"]
    host = os.sysconf("SC_NPROCESSORS_ONLN")
    expect(len(processors) == host, f"{len(processors)} processors, the host has {host}")
    expect(all(0 <= usage <= 100 for usage in processors), f"usages {processors}")


def check_total_memory(figures):
    host = host_memory_total()
    for record in figures.records():
        total = record["ram_total"]
        expect(abs(total - host) <= host / 100, f"total memory {total}, the host's is {host}")
        expect(0 < record["ram_free"] <= total, f"available memory {record['ram_free']}")


def check_own_process(figures):
    for record in figures.records():
        own = [p for p in record["all_processes"] if p["name"] == "halvix-sample.exe"]
        expect(len(own) == 1, f"{len(own)} processes named halvix-sample.exe")
        expect(own[0]["memory"] > 1024 * 1024, f"working set {own[0]['memory']} bytes")


def check_busy_share(figures):
    expect(figures.busy_started, "the busy helper did not start")
    for number, record in enumerate(figures.records(), 1):
        busy = [p for p in record["all_processes"] if p["name"] == BUSY_NAME]
        names = sorted(p["name"] for p in record["all_processes"])
        expect(len(busy) == 1, f"record {number}: no process named {BUSY_NAME!r} among {names}")
        host = figures.busy_host_share
        expect(host is not None, "the busy helper's host process was not found")
        expect(busy[0]["cpu"] <= 120 and abs(busy[0]["cpu"] - host) <= 25,
               f"record {number}: busy share {busy[0]['cpu']}, the host gave it {host:.1f} %")
        others = {p["name"]: p["cpu"] for p in record["all_processes"] if p["name"] != BUSY_NAME}
        expect(all(share < 50 for share in others.values()),
               f"record {number}: idle processes with large shares {others}")


def check_busy_working_set(figures):
    resident = figures.busy_resident
    expect(resident is not None, "the busy helper's host process was not found")
    busy = [p for p in figures.records()[-1]["all_processes"] if p["name"] == BUSY_NAME]
    expect(len(busy) == 1, f"no process named {BUSY_NAME!r}")
    # Wine reports the host process's resident size as the working set; a spinning helper
    # hardly changes it between the two readings.
    expect(abs(busy[0]["memory"] - resident) <= resident / 5,
           f"working set {busy[0]['memory']}, the host process's resident size {resident}")


def check_busy_processor(figures):
    processors = figures.facility()["processors"]
    usage = processors[figures.busy_processor]
    expect(usage >= 90, f"processor {figures.busy_processor}, filled by the busy helper, at {usage}")


def check_process_lifecycle(figures):
    facility = figures.facility()
    first, running, ended = (facility[key] for key in
                             ("child_first_seen", "child_running", "child_ended"))
    expect(first is not None and first["name"] == "halvix-busy.exe",
           f"a new process is missing from the next snapshot: {first}")
    expect(first["cpu"] == 0, f"a process seen for the first time has share {first['cpu']}")
    # Its start time is its creation on the wall clock; the system's clock may lag ours by a tick.
    earliest, latest = facility["child_created_between"]
    expect(earliest - 20000 <= first["start_time"] <= latest + 20000,
           f"start time {first['start_time']} outside the creation window {earliest}..{latest}")
    expect(running["start_time"] == first["start_time"] if running else True,
           f"start time moved from {first['start_time']} to {running and running['start_time']}")
    # Only that it is measured: it shares processors with the pinned helper and, on a loaded
    # machine, with everything else (the share itself is checked against the host's figure above).
    expect(running is not None and 10 <= running["cpu"] <= 120, f"busy child listed as {running}")
    expect(ended is None, f"an ended process is still listed: {ended}")


def check_counts_alone(figures):
    facility = figures.facility()
    counted, listed = facility["counted"], facility["listed"]
    # Wine's own processes may come and go between the two readings, a thread or two as well.
    expect(counted is not None and abs(counted[0] - listed[0]) <= 1
           and abs(counted[1] - listed[1]) <= 2 and listed[0] >= 2,
           f"counted {counted} beside the listing's {listed} (processes, threads)")


def host_cpuinfo(key):
    with open("/proc/cpuinfo") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name.strip() == key:
                return value.strip()
    return None


def check_processor_and_memory_figures(figures):
    host = os.sysconf("SC_NPROCESSORS_ONLN")
    for number, record in enumerate(figures.records(), 1):
        expect(record["cpu_logical"] == host == len(record["cpu_usages"]),
               f"record {number}: {record['cpu_logical']} logical processors, "
               f"{len(record['cpu_usages'])} usages, the host has {host}")
        expect(record["cpu_sockets"] and record["cpu_sockets"] >= 1
               and record["cpu_cores"] and record["cpu_sockets"] <= record["cpu_cores"] <= host,
               f"record {number}: {record['cpu_sockets']} sockets, {record['cpu_cores']} cores")
        model = host_cpuinfo("model name")
        expect(not model or record["cpu_model"] == model,
               f"record {number}: model {record['cpu_model']!r}, the host's {model!r}")
        # halvix-sample has no view to follow: it reads the frequency too.
        expect(record["cpu_speed"] and 1e8 <= record["cpu_speed"] <= 1e10,
               f"record {number}: speed {record['cpu_speed']}")
        with open("/proc/uptime") as f:
            host_up = float(f.read().split()[0])
        expect(record["uptime"] is not None and 0 <= record["uptime"] <= host_up + 5,
               f"record {number}: uptime {record['uptime']}, the host's {host_up}")
        expect(record["ram_committed"] and record["ram_committed"] > 0,
               f"record {number}: commit charge {record['ram_committed']}")
        processes = record["all_processes"]
        expect(record["thread_count"] == sum(p["threads"] for p in processes)
               and all(p["threads"] >= 1 for p in processes),
               f"record {number}: thread count {record['thread_count']}")
        expect(all(p["state"] == "running" for p in processes),
               f"record {number}: states {sorted({p['state'] for p in processes})}")
        # The listing carries every process's transfer counts: from the second record on, each
        # has a rate.
        if number == 2:
            expect(all(isinstance(p["disk_speed"], int) for p in processes),
                   f"disk rates {[p['disk_speed'] for p in processes]}")


def check_network_totals(figures):
    facility = figures.facility()
    loopback = figures.host_growth(loopback=True)
    expect(loopback[0] > 1024 * 1024, f"too little loopback traffic to tell ({loopback[0]} bytes)")
    others = figures.host_growth(loopback=False)
    measured = [facility["net_rx"], facility["net_tx"]]
    # The facility measured within the host's window, so it can have seen at most what the
    # host's other interfaces counted: loopback and the counters' past must stay out.
    expect(measured[0] <= others[0] and measured[1] <= others[1],
           f"received, sent {measured}; the host's other interfaces moved {others} "
           f"and loopback {loopback}")


def check_no_listen(wine, build):
    result = wine.run(os.path.join(build, "halvix-sample.exe"), "--listen", "9479")
    expect(result.returncode == 2, f"exit status {result.returncode}, expected 2")
    expect("--listen is not available on Windows" in result.stderr, f"stderr {result.stderr!r}")
    expect(result.stdout == "", f"printed {result.stdout!r}")


def check_gui_program(wine, build):
    bits = {1: "icon group 32512 does not load", 2: "the 256 px icon does not load",
            4: "the version strings do not read back", 8: "the fixed version does not read back"}
    result = wine.run(os.path.join(build, "halvix-gui-check.exe"))
    failed = [text for bit, text in bits.items() if result.returncode & bit]
    expect(result.returncode == 0, "; ".join(failed) or f"exit status {result.returncode}")


def check_text_cases(wine, build):
    result = wine.run(os.path.join(build, "halvix-text-check.exe"))
    expect(result.returncode == 0, result.stdout.strip())


def check_rule_cases(wine, build):
    result = wine.run(os.path.join(build, "halvix-rules-check.exe"))
    expect(result.returncode == 0, result.stdout.strip())


# What the checks in front of ending a process answer against the Win32 calls, case by case:
# (done, refusal, what became of the process: its exit code, "running", or None for no process).
END_CASES = {
    "halvix itself": (False, "halvix does not end itself", "running"),
    "pid 1": (False, "halvix never ends pid 1, the system's first process", None),
    "a thread's id": (False, "this number names no process (it may be one of a process's threads)",
                      None),
    "another start time": (False, "the process has ended", "running"),
    "End without windows": (True, "", 1),  # terminated: it has no window to close
    "gone": (False, "the process has ended", None),
    "End with a window": (True, "", 7),  # its window got WM_CLOSE and it closed itself
    "Force end with a window": (True, "", 1),
    # A busy child stopped is held suspended until it continues.
    "Running": (True, "", "running"),
    "Stop": (True, "", "suspended"),
    "Continue": (True, "", "running"),
    "A signal": (False, "this system has no such signal", "running"),
    # Its priority class lowered step by step, then never raised again.
    "Below normal": (True, "", "Below normal"),
    "Idle": (True, "", "Idle"),
    "Back to normal": (False, "raising a process's priority needs rights that halvix never asks "
                       "for; it only lowers one", "Idle"),
}


@contextlib.contextmanager
def own_display():
    """An X server for programs that need a display, which the other programs of the checks do
    without. A Wine server started without one gives none to any of its programs: a program run
    on it gets a server of its own, started with the display (stop Wine before and after)."""
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten",
                             "tcp"], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    try:
        yield ":" + xvfb.stdout.readline().decode().strip()
    finally:
        xvfb.kill()
        xvfb.wait()


def check_end_cases(wine, build):
    # The windowed child needs a display.
    with own_display() as display:
        wine.stop()
        result = wine.run(os.path.join(build, "halvix-end-check.exe"), display=display)
        wine.stop()
    expect(result.returncode == 0, f"exit status {result.returncode}: {result.stderr.strip()}")
    seen = {}
    for line in result.stdout.splitlines():
        case = json.loads(line)
        seen[case["case"]] = (case["done"], case["refusal"], case["after"])
    for name, expected in END_CASES.items():
        expect(seen.get(name) == expected, f"{name}: {seen.get(name)}, expected {expected}")


def check_details(wine, build):
    """A started child described through the checks: its command line split into the arguments it
    was given, its image path, its parent (in the details and in the listing), and nothing for a
    start time that is not its own or once it has ended."""
    result = wine.run(os.path.join(build, "halvix-details-check.exe"))
    expect(result.returncode == 0, f"exit status {result.returncode}: {result.stderr.strip()}")
    seen = json.loads(result.stdout.strip().splitlines()[-1])
    image = seen["own_image"]
    expect(seen["refusal"] == "", f"refused: {seen}")
    expect(seen.get("arguments") == [image, "--child", "two words", 'say "hi"',
                                     "\u00e9t\u00e9 \u2713"], f"arguments: {seen}")
    expect(seen.get("executable", "").lower() == image.lower(), f"image path: {seen}")
    expect(seen.get("ppid") == seen["own_pid"] == seen["listed_ppid"], f"parent: {seen}")
    expect(seen.get("user", "--") != "--" and seen["listed_owner"] == seen["user"],
           f"owner: {seen}")
    expect(seen.get("priority") == "Normal", f"priority: {seen}")
    expect(not seen["other_start_described"], f"another start time was described: {seen}")
    expect(not seen["ended_described"], f"an ended child was described: {seen}")


def check_holdings(wine, build):
    """A started child's TCP listener on loopback in its connections, found by the owning pid;
    its files and memory maps say why Windows has no list; nothing for another start time or
    once it has ended. Wine keeps a program's sockets in its server and names no owner for them
    (pid 0): there the listener must be among the rows of pid 0 instead, and the child's list
    empty, never another process's rows."""
    result = wine.run(os.path.join(build, "halvix-holdings-check.exe"))
    expect(result.returncode == 0, f"exit status {result.returncode}: {result.stderr.strip()}")
    seen = json.loads(result.stdout.strip().splitlines()[-1])
    listener = {"protocol": "tcp", "local_address": "127.0.0.1", "local_port": seen["port"],
                "state": "listen"}
    attributed = listener in seen["connections"]
    unattributed = not seen["connections"] and listener in seen["unattributed"]
    expect(seen["port"] > 0 and (attributed or unattributed), f"connections: {seen}")
    expect(seen["connections_withheld"] == "", f"connections withheld: {seen}")
    expect(seen["files_withheld"] ==
           "On Windows, a process's open files are out of reach without a driver.", f"{seen}")
    expect(seen["maps_withheld"] ==
           "On Windows, halvix does not list a process's memory maps.", f"{seen}")
    expect(seen["other_start_ended"], f"another start time was listed: {seen}")
    expect(seen["ended_after"], f"an ended child was listed: {seen}")


def run_window_checks(report, options, build):
    sdk_loader = os.path.join(options.sdk, "build", "native", "x64", "WebView2Loader.dll")
    with halvix_checks.Display() as display:
        wine = Wine(options.wine, os.path.join(build, "wineprefix"), display=display.name)
        try:
            report.run("Wine: the desktop's https handler is a stand-in",
                       halvix_checks.register_url_catcher, wine, build)
            try:
                scripted = halvix_checks.ScriptedRun(wine, build, options.page_dist)
            except Exception as error:
                scripted = Unavailable(error)
            for name, check in [
                    ("page files: the document, an unknown path, the script with a trailing /",
                     halvix_checks.check_start_page),
                    ("bridge: listen gets two samples, get_system_info, refusals, end_process",
                     halvix_checks.check_bridge),
                    ("bridge: a message from another origin gets nothing",
                     halvix_checks.check_foreign_source),
                    ("navigation to other origins is cancelled, top frame and frames",
                     halvix_checks.check_navigation),
                    ("a new window's https address reaches the desktop's handler intact",
                     halvix_checks.check_new_window),
                    ("a content process failure starts the page again, once per 5 s, never lost",
                     halvix_checks.check_reload),
                    ("failure lines: error stream and debugger output; unresponsive is no end",
                     halvix_checks.check_failure_lines),
                    ("a browser process exit makes the runtime and the web view again",
                     halvix_checks.check_recreate),
                    ("WM_CLOSE ends the process with status 0 within 2 s",
                     halvix_checks.check_close),
                    ("minimised, the web view is told it is not seen; restored, it is again",
                     halvix_checks.check_minimise),
                    ("the web view gets the focus once it is made",
                     halvix_checks.check_focus),
                    ("the page's background and a dark title bar from the first paint; themes follow",
                     halvix_checks.check_theme),
                    ("a document is requested, then its script and style sheet; no string, no request",
                     halvix_checks.check_documents),
                    ("the web view: UI thread, nothing inside its handlers, user data, lock-down, bridge first",
                     halvix_checks.check_web_view_use)]:
                report.run(f"Wine halvix.exe: {name}", check, scripted)
            report.run("Wine halvix.exe on Chromium: the real page mounts, the bridge answers "
                       "get_system_info, a sample is drawn, the page's own navigations elsewhere "
                       "are cancelled, the theme switch reaches the window, the Processes view "
                       "lists halvix.exe, a renderer's end starts it again, Chromium killed "
                       "brings a new runtime within 5 s; navigation events in the runtime's "
                       "order; screenshots",
                       halvix_checks.check_real_page, wine, build)
            report.run("Wine halvix.exe: started minimised, not seen until restored; older runtime's filter",
                       halvix_checks.check_minimised_start, wine, build)
            report.run("Wine halvix.exe: closed while a new runtime is made; its late answer is harmless",
                       halvix_checks.check_late_environment, wine, build)
            report.run("Wine halvix.exe: closed while its web view is slow to come: status 0, no box",
                       halvix_checks.check_closed_during_creation, wine, build)
            report.run("Wine halvix.exe: a web view that takes seconds is waited for",
                       halvix_checks.check_slow_creation, wine, build)
            report.run("Wine halvix.exe: browser exits 0.3 s apart: made again at once, then after 5 s",
                       halvix_checks.check_browser_exits_spaced, wine, build)
            report.run("Wine halvix.exe: a refused web view is made once more on a new environment",
                       halvix_checks.check_creation_retried, wine, build)
            report.run("Wine halvix.exe: refused twice: message box, error line, 101",
                       halvix_checks.check_creation_refused_twice, wine, build)
            report.run("Wine halvix.exe: no runtime: message box, error line, 101",
                       halvix_checks.check_no_runtime, wine, build, sdk_loader)
            report.run("Wine halvix.exe: no loader DLL: message box, error line, 101",
                       halvix_checks.check_no_loader, wine, build)
            if os.path.exists(os.path.join(build, "halvix-setup-x64.exe")):
                report.run("Wine installer: Windows 8.1 is refused, nothing installed",
                           halvix_checks.check_installer_oldest_windows, wine, build)
                report.run("Wine installer: no runtime: it says so, No installs nothing",
                           halvix_checks.check_installer_runtime_question, wine, build)
                report.run("Wine installer: stops while halvix runs, silent: gives up",
                           halvix_checks.check_installer_while_running, wine, build)
                report.run("Wine installer: per user, Start-menu entry, uninstall entry with its "
                           "size; removed, the web view's data kept when silent",
                           halvix_checks.check_installer, wine, build)
            else:
                print("note: no installer was built (no makensis): its checks do not run",
                      flush=True)
        finally:
            wine.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--wine", required=True)
    parser.add_argument("--sdk", help="the web view package's folder (halvix.exe's checks)")
    parser.add_argument("--page-dist", help="the page build that halvix.exe embeds")
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    report = Report()

    application_images = icon_file_images(ICON_FILE)
    with_window = options.sdk and os.path.exists(os.path.join(build, "halvix.exe"))
    programs = [("halvix-sample.exe", SUBSYSTEM_CONSOLE), ("halvix-gui-check.exe", SUBSYSTEM_GUI)]
    if with_window:
        programs.append(("halvix.exe", SUBSYSTEM_GUI))
        report.run("halvix.exe: stripped", halvix_checks.check_stripped,
                   pefile.PE(os.path.join(build, "halvix.exe")))
        report.run("halvix.exe: starts no program but through the shell",
                   halvix_checks.check_no_command_line, pefile.PE(os.path.join(build, "halvix.exe")))
        report.run("halvix.exe: imports nothing newer than Windows 10 1507",
                   halvix_checks.check_oldest_windows, pefile.PE(os.path.join(build, "halvix.exe")))
        report.run("halvix-windows-x64.zip: the four files, the licence texts",
                   halvix_checks.check_package, build, os.path.join(options.sdk, "LICENSE.txt"))
    else:
        print("note: halvix.exe was not built (no web view SDK): its checks do not run", flush=True)
    report.run("halvix-sample.exe: imports nothing newer than Windows 10 1507",
               halvix_checks.check_oldest_windows, pefile.PE(os.path.join(build, "halvix-sample.exe")))
    report.run("halvix-sample.exe: no Winsock call, which would need its start-up",
               halvix_checks.check_no_winsock, pefile.PE(os.path.join(build, "halvix-sample.exe")))
    for program, subsystem in programs:
        pe = pefile.PE(os.path.join(build, program))
        report.run(f"{program}: subsystem", check_subsystem, pe, subsystem)
        report.run(f"{program}: version strings", check_version_strings, pe)
        report.run(f"{program}: fixed version 1.0.0.0", check_fixed_version, pe)
        report.run(f"{program}: icon group 32512 with six PNG images", check_icon_group, pe,
                   application_images)
        report.run(f"{program}: manifest", check_manifest, pe)

    wine = Wine(options.wine, os.path.join(build, "wineprefix"))
    try:
        report.run("Wine: the system loads the resources", check_gui_program, wine, build)
        report.run("Wine: text cases", check_text_cases, wine, build)
        report.run("Wine: rule cases", check_rule_cases, wine, build)
        report.run("Wine: --listen says it is not available", check_no_listen, wine, build)
        try:
            figures = Figures(wine, build)
        except Exception as error:
            figures = Unavailable(error)
        report.run("Wine: --count 2 prints two records that parse", check_two_records, figures)
        report.run("Wine: the device lists are lists", check_device_lists, figures)
        report.run("Wine: no sensors, the batteries and the mains flag", check_power, figures)
        report.run("Wine: the prefix's drives as filesystems, sizes above 0", check_filesystems,
                   figures, wine.env["WINEPREFIX"])
        report.run("Wine: one graphics processor entry for each hardware adapter DXGI lists",
                   check_gpu_list, figures)
        report.run("Wine: one interface entry for each host interface up or with traffic",
                   check_interface_list, figures)
        report.run("Wine: processor count equals the host's", check_processor_count, figures)
        report.run("Wine: total memory within 1 % of the host's", check_total_memory, figures)
        report.run("Wine: own process listed with name and working set", check_own_process, figures)
        report.run("Wine: a busy thread has the share the host gave it", check_busy_share, figures)
        report.run("Wine: the busy thread fills its processor", check_busy_processor, figures)
        report.run("Wine: working set is the resident size", check_busy_working_set, figures)
        report.run("Wine: new processes appear with no share, ended ones go",
                   check_process_lifecycle, figures)
        report.run("Wine: the counts alone match the listing", check_counts_alone, figures)
        report.run("Wine: network totals leave out loopback and the past", check_network_totals,
                   figures)
        report.run("Wine: processor facts, frequency, uptime, commit charge and threads",
                   check_processor_and_memory_figures, figures)
        report.run("Wine: ending processes through the checks", check_end_cases, wine, build)
        report.run("Wine: a child's command line, image path, parent and owner in its details",
                   check_details, wine, build)
        report.run("Wine: a child's TCP listener in its connections, by the owning pid",
                   check_holdings, wine, build)
        report.run("Wine: on a display, one graphics processor entry for each adapter DXGI lists",
                   check_gpu_list_on_display, wine, build)
        if with_window:
            report.run("Wine halvix.exe: no display: the window fails, error line, 101",
                       halvix_checks.check_window_failure, wine, build)
    finally:
        wine.stop()
    if with_window:
        run_window_checks(report, options, build)

    print(f"{report.passed} passed, {report.failed} failed")
    return 1 if report.failed else 0


if __name__ == "__main__":
    sys.exit(main())
