#!/usr/bin/python3
"""halvix-sample --listen beside Debian's prometheus-node-exporter and prometheus-process-exporter
on this machine, in one run: their processor time unscraped and at a 15 s scrape, and how far
halvix's counters and gauges are from the node exporter's. The two exporters are references to
measure against, run as they are installed; nothing of theirs is used by halvix.

Every target is scraped as Prometheus scrapes (one kept-alive connection each, gzip asked for),
all of them back to back at each round, so that the counters of two targets are read within
milliseconds of each other: a rate here is rate() over the run's window without extrapolation,
the same window for every target. Processor time is utime + stime of each process (every
thread, ended ones included) over the phase.

Usage: bench/endpoint_goals.py [--build DIR] [--seconds S] [--unscraped-seconds S] [--cores C]
       [--crowd N] (sleeping processes started until the machine lists about N)
Prints each figure, then the goals with the ratio measured: at a 15 s scrape at most 0.25 times
the node exporter's processor time, unscraped none, with --processes 100 at most 0.1 times the
process exporter's and 0.5 times both references' together; rates of the processor and byte
counters within 1 %, memory gauges within 0.5 % (the median over the scrapes: two programs cannot
read memory at the same instant), the same textfile directory served alike, and the same sensor,
thermal zone and power supply series over a laptop's /sys."""

import argparse
import gzip
import http.client
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

TICKS = os.sysconf("SC_CLK_TCK")
SCRAPE_INTERVAL = 15.0

# The counters and gauges compared: halvix's family, the node exporter's, and the labels that
# pair their series.
COUNTERS = [
    ("processor seconds", "halvix_cpu_seconds_total", "node_cpu_seconds_total", ("mode",)),
    ("network received bytes", "halvix_network_receive_bytes_total",
     "node_network_receive_bytes_total", ("device",)),
    ("network sent bytes", "halvix_network_transmit_bytes_total",
     "node_network_transmit_bytes_total", ("device",)),
    ("disk read bytes", "halvix_disk_read_bytes_total", "node_disk_read_bytes_total", ("device",)),
    ("disk written bytes", "halvix_disk_written_bytes_total", "node_disk_written_bytes_total",
     ("device",)),
]
GAUGES = [
    ("memory total", "halvix_memory_total_bytes", "node_memory_MemTotal_bytes"),
    ("memory available", "halvix_memory_available_bytes", "node_memory_MemAvailable_bytes"),
    ("memory cached", "halvix_memory_cached_bytes", "node_memory_Cached_bytes"),
    ("memory buffers", "halvix_memory_buffers_bytes", "node_memory_Buffers_bytes"),
    ("memory committed", "halvix_memory_committed_bytes", "node_memory_Committed_AS_bytes"),
    ("swap total", "halvix_swap_total_bytes", "node_memory_SwapTotal_bytes"),
    ("swap free", "halvix_swap_free_bytes", "node_memory_SwapFree_bytes"),
]

# The kernel's own figures that node exporter's users alert on: counters compared as the rates
# above, steady gauges as the memory gauges, and gauges that move between two reads milliseconds
# apart (sockets, tracked connections, file handles: the scrapes' own connections among them)
# by the median of their differences, reported beside the goal rather than in it.
KERNEL_COUNTERS = [
    ("disk read time", "halvix_disk_read_time_seconds_total",
     "node_disk_read_time_seconds_total", ("device",)),
    ("disk write time", "halvix_disk_write_time_seconds_total",
     "node_disk_write_time_seconds_total", ("device",)),
    ("disk weighted I/O time", "halvix_disk_io_time_weighted_seconds_total",
     "node_disk_io_time_weighted_seconds_total", ("device",)),
    ("TCP retransmits", "halvix_netstat_tcp_retrans_segs_total", "node_netstat_Tcp_RetransSegs", ()),
    ("TCP resets sent", "halvix_netstat_tcp_out_rsts_total", "node_netstat_Tcp_OutRsts", ()),
    ("TCP errors received", "halvix_netstat_tcp_in_errs_total", "node_netstat_Tcp_InErrs", ()),
    ("TCP listen overflows", "halvix_netstat_tcpext_listen_overflows_total",
     "node_netstat_TcpExt_ListenOverflows", ()),
    ("TCP listen drops", "halvix_netstat_tcpext_listen_drops_total",
     "node_netstat_TcpExt_ListenDrops", ()),
    ("major page faults", "halvix_vmstat_pgmajfault_total", "node_vmstat_pgmajfault", ()),
    ("OOM kills", "halvix_vmstat_oom_kill_total", "node_vmstat_oom_kill", ()),
    ("carrier changes", "halvix_network_carrier_changes_total",
     "node_network_carrier_changes_total", ("device",)),
]
COUNTERS += KERNEL_COUNTERS
KERNEL_GAUGES = [
    ("clock max error", "halvix_timex_maxerror_seconds", "node_timex_maxerror_seconds", ()),
    ("clock estimated error", "halvix_timex_estimated_error_seconds",
     "node_timex_estimated_error_seconds", ()),
    ("clock frequency", "halvix_timex_frequency_adjustment_ratio",
     "node_timex_frequency_adjustment_ratio", ()),
    ("clock sync status", "halvix_timex_sync_status", "node_timex_sync_status", ()),
    ("clock status", "halvix_timex_status", "node_timex_status", ()),
    ("clock tick", "halvix_timex_tick_seconds", "node_timex_tick_seconds", ()),
    ("conntrack limit", "halvix_nf_conntrack_entries_limit", "node_nf_conntrack_entries_limit", ()),
    ("file handle maximum", "halvix_filefd_maximum", "node_filefd_maximum", ()),
    ("interface up", "halvix_network_up", "node_network_up", ("device",)),
    ("interface carrier", "halvix_network_carrier", "node_network_carrier", ("device",)),
    ("interface speed", "halvix_network_speed_bytes", "node_network_speed_bytes", ("device",)),
    ("interface MTU", "halvix_network_mtu_bytes", "node_network_mtu_bytes", ("device",)),
]
MOVING_GAUGES = [
    ("clock offset", "halvix_timex_offset_seconds", "node_timex_offset_seconds", ()),
    ("sockets used", "halvix_sockstat_sockets_used", "node_sockstat_sockets_used", ()),
    ("TCP in use", "halvix_sockstat_TCP_inuse", "node_sockstat_TCP_inuse", ()),
    ("TCP time-wait", "halvix_sockstat_TCP_tw", "node_sockstat_TCP_tw", ()),
    ("TCP allocated", "halvix_sockstat_TCP_alloc", "node_sockstat_TCP_alloc", ()),
    ("TCP orphans", "halvix_sockstat_TCP_orphan", "node_sockstat_TCP_orphan", ()),
    ("TCP memory", "halvix_sockstat_TCP_mem_bytes", "node_sockstat_TCP_mem_bytes", ()),
    ("UDP in use", "halvix_sockstat_UDP_inuse", "node_sockstat_UDP_inuse", ()),
    ("UDP memory", "halvix_sockstat_UDP_mem_bytes", "node_sockstat_UDP_mem_bytes", ()),
    ("TCP6 in use", "halvix_sockstat_TCP6_inuse", "node_sockstat_TCP6_inuse", ()),
    ("UDP6 in use", "halvix_sockstat_UDP6_inuse", "node_sockstat_UDP6_inuse", ()),
    ("conntrack entries", "halvix_nf_conntrack_entries", "node_nf_conntrack_entries", ()),
    ("file handles allocated", "halvix_filefd_allocated", "node_filefd_allocated", ()),
]


def paired_gauge_differences(ours, theirs, table, differences, unpaired):
    """Each gauge's relative difference over the series both serve (paired by the labels), added
    to `differences`; a gauge with no series in common goes to `unpaired`, with the reason."""
    for label, mine, node, by in table:
        a, b = grouped(ours, mine, by), grouped(theirs, node, by)
        common = set(a) & set(b)
        if not common:
            unpaired[label] = f"halvix {len(a)} series, node {len(b)}, none in common"
            continue
        differences.setdefault(label, []).append(
            relative(sum(a[k] for k in common), sum(b[k] for k in common)))


# The sensors, thermal zones and power supplies of a laptop's /sys (this machine may have none),
# served by halvix's fixture-root build and by the node exporter over the same folder: every
# series of these families must be the same in both, labels and values.
SENSOR_FAMILIES = [
    ("halvix_hwmon_temp_celsius", "node_hwmon_temp_celsius"),
    ("halvix_hwmon_temp_crit_celsius", "node_hwmon_temp_crit_celsius"),
    ("halvix_hwmon_temp_max_celsius", "node_hwmon_temp_max_celsius"),
    ("halvix_hwmon_fan_rpm", "node_hwmon_fan_rpm"),
    ("halvix_hwmon_in_volts", "node_hwmon_in_volts"),
    ("halvix_hwmon_chip_names", "node_hwmon_chip_names"),
    ("halvix_hwmon_sensor_label", "node_hwmon_sensor_label"),
    ("halvix_thermal_zone_temp", "node_thermal_zone_temp"),
    ("halvix_power_supply_online", "node_power_supply_online"),
    ("halvix_power_supply_capacity", "node_power_supply_capacity"),
    ("halvix_power_supply_energy_watthour", "node_power_supply_energy_watthour"),
    ("halvix_power_supply_power_watt", "node_power_supply_power_watt"),
]


def sensor_differences(build, folder, core):
    """The series of SENSOR_FAMILIES that halvix and the node exporter serve differently over the
    laptop's /sys, and how many series were compared."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                    "exporter"))
    from sysfs_fixture import write_laptop_sys
    sys_root = os.path.join(folder, "laptop-sys")
    write_laptop_sys(sys_root)
    ports = [free_port(), free_port()]
    targets = [
        Target("halvix over a laptop's /sys",
               [os.path.join(build, "halvix-sample-fixture-roots"), "--listen", str(ports[0]),
                "--proc-root", "/proc", "--sys-root", sys_root], ports[0], core, folder),
        Target("node exporter over a laptop's /sys",
               ["prometheus-node-exporter", f"--web.listen-address=127.0.0.1:{ports[1]}",
                "--collector.disable-defaults", "--collector.hwmon", "--collector.thermal_zone",
                "--collector.powersupplyclass", f"--path.sysfs={sys_root}"], ports[1], core,
               folder),
    ]
    try:
        for target in targets:
            target.wait_ready()
        ours, theirs = (target.scrape()[1] for target in targets)
    finally:
        for target in targets:
            target.stop()
    differ, compared = [], 0
    for mine, node in SENSOR_FAMILIES:
        a = {labels: v for (name, labels), v in ours.items() if name == mine}
        b = {labels: v for (name, labels), v in theirs.items() if name == node}
        compared += len(set(a) | set(b))
        for labels in sorted(set(a) | set(b)):
            if labels not in a or labels not in b or relative(a[labels], b[labels]) > 1e-9:
                differ.append(f"{mine}{dict(labels)}: halvix {a.get(labels)}, node {b.get(labels)}")
    return differ, compared


# A textfile directory both serve: what the package manager's hooks and a disk check write, and a
# file that neither may serve. Their series must be the same in both, and so must each file's mtime
# and the scrape error.
TEXTFILES = {
    "apt.prom": "# HELP apt_upgrades_pending Packages with an upgrade waiting.\n"
                "# TYPE apt_upgrades_pending gauge\n"
                'apt_upgrades_pending{arch="amd64",origin="Debian:bookworm/stable"} 3\n'
                'apt_upgrades_pending{arch="all",origin="Debian:bookworm/stable"} 1\n'
                "# HELP node_reboot_required Whether a reboot is needed.\n"
                "# TYPE node_reboot_required gauge\nnode_reboot_required 0\n",
    "smart.prom": "# HELP smartmon_temperature_celsius_raw_value The disk's temperature.\n"
                  "# TYPE smartmon_temperature_celsius_raw_value gauge\n"
                  'smartmon_temperature_celsius_raw_value{disk="/dev/sda",type="sat"} 36\n'
                  'smartmon_temperature_celsius_raw_value{disk="/dev/sdb",type="sat"} 41.5\n',
    "broken.prom": 'bad_value{a="1"} one\n',
}
TEXTFILE_FAMILIES = {"apt_upgrades_pending", "node_reboot_required",
                     "smartmon_temperature_celsius_raw_value", "bad_value"}

SAMPLE_LINE = re.compile(r"^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})?\s+(\S+)(\s+\d+)?$")
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')


def parse(text):
    """{(name, ((label, value), ...)): value} of an exposition text."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        match = SAMPLE_LINE.match(line)
        if not match:
            continue
        labels = tuple(sorted(LABEL.findall(match.group(2) or "")))
        try:
            samples[(match.group(1), labels)] = float(match.group(3))
        except ValueError:
            pass
    return samples


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processor_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS  # utime, stime


class Target:
    def __init__(self, name, command, port, core, folder):
        self.name, self.port = name, port
        pinned = ["taskset", "-c", core] if core else []
        self.log = os.path.join(folder, f"{port}.log")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen([*pinned, *command], stdout=log, stderr=log)
        self.costs = []  # its processor time after each round
        self.connection = None
        self.scrapes = 0
        self.failure = None  # why it stopped answering, if it did
        self.last_seconds = 0.0

    def scrape(self):
        """The samples of one scrape, over the kept connection, and when it was answered."""
        for attempt in range(2):
            if self.connection is None:
                self.connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
            try:
                self.connection.request("GET", "/metrics", headers={
                    "Accept": "text/plain;version=0.0.4;q=0.5,*/*;q=0.1",
                    "Accept-Encoding": "gzip"})
                response = self.connection.getresponse()
                body = response.read()
                at = time.monotonic()
                if response.status != 200:
                    raise OSError(f"{self.name}: status {response.status}")
                if response.getheader("Content-Encoding") == "gzip":
                    body = gzip.decompress(body)
                self.scrapes += 1
                return at, parse(body.decode("utf-8", "replace"))
            except (OSError, http.client.HTTPException):
                self.connection.close()
                self.connection = None
                if attempt == 1:
                    raise

    def wait_ready(self, seconds=60):
        deadline = time.monotonic() + seconds
        while True:
            try:
                self.scrape()
                return
            except (OSError, http.client.HTTPException):
                if self.process.poll() is not None or time.monotonic() > deadline:
                    raise SystemExit(f"{self.name} does not serve on port {self.port}")
                time.sleep(0.2)

    def seconds(self):
        """Its processor time so far; once it has ended, the last that could be read."""
        try:
            self.last_seconds = processor_seconds(self.process.pid)
        except (OSError, IndexError, ValueError):
            pass
        return self.last_seconds

    def try_scrape(self):
        """A scrape, or None once it has stopped answering (a reference that fails is reported,
        not fatal)."""
        if self.failure:
            return None
        try:
            result = self.scrape()
            self.seconds()
            return result
        except (OSError, http.client.HTTPException) as error:
            status = self.process.poll()
            self.failure = f"{error}" + (f" (it ended with status {status})" if status is not None else "")
            with open(self.log, "rb") as log:
                said = log.read().decode("utf-8", "replace").strip().splitlines()
            if said:
                self.failure += f"; its last words: {said[-1][:300]}"
            return None

    def stop(self):
        if self.connection is not None:
            self.connection.close()
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def grouped(samples, family, by):
    """{label values: sum} of a family's series grouped by the labels."""
    out = {}
    for (name, labels), value in samples.items():
        if name != family:
            continue
        key = tuple(dict(labels).get(label, "") for label in by)
        out[key] = out.get(key, 0.0) + value
    return out


def relative(a, b):
    if a == b:
        return 0.0
    return abs(a - b) / max(abs(a), abs(b))


def textfile_differences(ours, theirs):
    """The textfile series, mtimes and scrape error on which halvix and the node exporter differ."""
    def served(samples):
        return {k: v for k, v in samples.items() if k[0] in TEXTFILE_FAMILIES}

    def mtimes(samples, family):
        return {os.path.basename(dict(labels).get("file", "")): v
                for (name, labels), v in samples.items() if name == family}

    differ = [k for k in set(served(ours)) | set(served(theirs))
              if served(ours).get(k) != served(theirs).get(k)]
    a = mtimes(ours, "halvix_textfile_mtime_seconds")
    b = mtimes(theirs, "node_textfile_mtime_seconds")
    differ += [f"mtime of {f}" for f in set(a) | set(b)
               if f not in a or f not in b or abs(a[f] - b[f]) > 1]
    error = ("halvix_textfile_scrape_error", ()), ("node_textfile_scrape_error", ())
    if ours.get(error[0]) != theirs.get(error[1]):
        differ.append("scrape error")
    return sorted(map(str, differ))


def start_crowd(target):
    """Sleeping processes until the machine lists about `target`; the group to stop them by."""
    listed = sum(1 for name in os.listdir("/proc") if name.isdigit())
    if target <= listed:
        return None
    crowd = subprocess.Popen(["bash", "-c", f"for i in $(seq {target - listed}); do sleep 86400 & done; wait"],
                             start_new_session=True, stdout=subprocess.DEVNULL)
    while sum(1 for name in os.listdir("/proc") if name.isdigit()) < target - 20:
        time.sleep(0.2)
    return crowd


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--sample", help="the halvix-sample to measure (default BUILD/halvix-sample)")
    parser.add_argument("--seconds", type=float, default=300, help="scraped phase (default 300)")
    parser.add_argument("--unscraped-seconds", type=float, default=60)
    parser.add_argument("--cores", default=os.environ.get("HALVIX_BENCH_CORES"),
                        help="where the exporters run (taskset -c; default anywhere)")
    parser.add_argument("--crowd", type=int, default=0,
                        help="start sleeping processes until the machine lists about this many")
    args = parser.parse_args()
    crowd = start_crowd(args.crowd)
    listed = sum(1 for name in os.listdir("/proc") if name.isdigit())
    print(f"== {listed} processes listed")
    sample = args.sample or os.path.join(args.build, "halvix-sample")
    for program in [sample, "prometheus-node-exporter", "prometheus-process-exporter"]:
        if not shutil.which(program):
            raise SystemExit(f"error: {program} is missing (scripts/install-deps.sh bench)")

    folder = tempfile.mkdtemp(prefix="halvix-endpoint-bench-")
    # A copy, so that a rebuild during the run does not swap the program measured.
    shutil.copy2(sample, os.path.join(folder, "halvix-sample"))
    sample = os.path.join(folder, "halvix-sample")
    # Every process, grouped by its name as halvix groups them by default.
    process_config = os.path.join(folder, "process-exporter.yml")
    with open(process_config, "w") as f:
        f.write("process_names:\n  - name: '{{.Comm}}'\n    cmdline:\n      - '.+'\n")
    textfiles = os.path.join(folder, "textfiles")
    os.mkdir(textfiles)
    for name, text in TEXTFILES.items():
        with open(os.path.join(textfiles, name), "w") as f:
            f.write(text)
    ports = [free_port() for _ in range(4)]
    targets = [
        Target("halvix", [sample, "--listen", str(ports[0]), "--textfile-directory", textfiles],
               ports[0], args.cores, folder),
        Target("halvix --processes 100", [sample, "--listen", str(ports[1]), "--processes", "100"],
               ports[1], args.cores, folder),
        Target("node exporter", ["prometheus-node-exporter",
                                 f"--web.listen-address=127.0.0.1:{ports[2]}",
                                 f"--collector.textfile.directory={textfiles}"],
               ports[2], args.cores, folder),
        Target("process exporter", ["prometheus-process-exporter", "-web.listen-address",
                                    f"127.0.0.1:{ports[3]}", "-config.path", process_config],
               ports[3], args.cores, folder),
    ]
    halvix, processes, node, process_exporter = targets
    try:
        for target in targets:
            target.wait_ready()
        # Each has served one scrape; from here nobody asks.
        start = {t.name: t.seconds() for t in targets}
        time.sleep(args.unscraped_seconds)
        unscraped = {t.name: t.seconds() - start[t.name] for t in targets}

        start = {t.name: t.seconds() for t in targets}
        first = last = None
        gauge_differences = {label: [] for label, _, _ in GAUGES}
        kernel_differences, moving_differences, unpaired = {}, {}, {}
        missing = set()
        textfile_rounds, textfile_differ = 0, set()
        began = time.monotonic()
        rounds = int(args.seconds // SCRAPE_INTERVAL) + 1
        for round in range(rounds):
            time.sleep(max(0.0, began + round * SCRAPE_INTERVAL - time.monotonic()))
            # Halvix and the node exporter next to each other, in alternating order.
            pair = [halvix, node] if round % 2 == 0 else [node, halvix]
            scraped = {t.name: t.try_scrape() for t in pair}
            for t in (processes, process_exporter):
                t.try_scrape()
            for t in targets:
                t.costs.append(t.seconds() - start[t.name])
            both = (scraped["halvix"], scraped["node exporter"])
            if None in both:
                continue
            first = first or both
            last = both
            textfile_rounds += 1
            textfile_differ.update(textfile_differences(both[0][1], both[1][1]))
            for label, ours, theirs in GAUGES:
                a = sum(v for (n, _), v in both[0][1].items() if n == ours)
                b = sum(v for (n, _), v in both[1][1].items() if n == theirs)
                if not any(n == ours for n, _ in both[0][1]):
                    missing.add(ours)
                    continue
                gauge_differences[label].append(relative(a, b))
            paired_gauge_differences(both[0][1], both[1][1], KERNEL_GAUGES, kernel_differences,
                                     unpaired)
            paired_gauge_differences(both[0][1], both[1][1], MOVING_GAUGES, moving_differences,
                                     unpaired)
        window = time.monotonic() - began
        scraped_cost = {t.name: t.seconds() - start[t.name] for t in targets}
    finally:
        for target in targets:
            target.stop()
    try:
        fixture_build = os.path.dirname(args.sample) if args.sample else args.build
        sensors_differ, sensors_compared = sensor_differences(fixture_build, folder, args.cores)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
        if crowd is not None:
            os.killpg(crowd.pid, 15)
            crowd.wait()

    if first is None or first is last:
        raise SystemExit("halvix or the node exporter answered fewer than two scrapes: "
                         f"{halvix.failure or node.failure}")
    print(f"== processor time (s) over {args.unscraped_seconds:.0f} s unscraped, then "
          f"{window:.0f} s at a {SCRAPE_INTERVAL:.0f} s scrape ({rounds} scrapes each)")
    for t in targets:
        print(f"{t.name:24} unscraped {unscraped[t.name]:8.3f}   scraped {scraped_cost[t.name]:8.3f}"
              + (f"   STOPPED ANSWERING after {t.scrapes} scrapes: {t.failure}" if t.failure else ""))

    print("== rates over the scraped window, halvix against the node exporter")
    rate_worst = None
    for label, ours, theirs, by in COUNTERS:
        span = (last[0][0] - first[0][0], last[1][0] - first[1][0])
        a0, a1 = grouped(first[0][1], ours, by), grouped(last[0][1], ours, by)
        b0, b1 = grouped(first[1][1], theirs, by), grouped(last[1][1], theirs, by)
        if not a1:
            print(f"{label:24} halvix serves no {ours}")
            missing.add(ours)
            continue
        for key in sorted(set(a1) & set(b1) & set(a0) & set(b0)):
            ra = (a1[key] - a0[key]) / span[0]
            rb = (b1[key] - b0[key]) / span[1]
            difference = relative(ra, rb)
            # Counters that barely moved tell nothing about agreement within 1 %.
            meaningful = max(ra, rb) * span[0] >= 100
            if meaningful:
                rate_worst = max(rate_worst or 0.0, difference)
            print(f"{label:24} {','.join(key):14} halvix {ra:14.3f}/s  node {rb:14.3f}/s  "
                  f"{100 * difference:7.3f} %{'' if meaningful else ' (too little to count)'}")
        only = sorted(set(a1) ^ set(b1))
        if only:
            print(f"{label:24} listed by one only: {', '.join(','.join(k) for k in only)}")
    # Two programs cannot read memory at the same instant, and on a busy machine it moves between
    # two reads milliseconds apart: the median over the scrapes is the difference of the figures,
    # the largest mostly the machine's own change.
    print("== gauges: median and largest difference over the scrapes")
    gauge_worst = None
    for label, ours, _ in GAUGES:
        differences = sorted(gauge_differences[label])
        if ours in missing or not differences:
            print(f"{label:24} halvix serves no {ours}")
            continue
        median = differences[len(differences) // 2]
        gauge_worst = max(gauge_worst or 0.0, median)
        print(f"{label:24} median {100 * median:7.3f} %   largest {100 * differences[-1]:7.3f} %")

    print("== the kernel's gauges: median and largest difference over the scrapes")
    for table, differences in [(KERNEL_GAUGES, kernel_differences),
                               (MOVING_GAUGES, moving_differences)]:
        for label, *_ in table:
            found = sorted(differences.get(label, []))
            if not found:
                print(f"{label:24} not compared: {unpaired.get(label, 'no scrape')}")
                continue
            median = found[len(found) // 2]
            if table is KERNEL_GAUGES:
                gauge_worst = max(gauge_worst or 0.0, median)
            print(f"{label:24} median {100 * median:7.3f} %   largest {100 * found[-1]:7.3f} %"
                  + ("   (moves between two reads)" if table is MOVING_GAUGES else ""))
    print(f"== sensors, zones and supplies over a laptop's /sys: {sensors_compared} series, "
          + (f"{len(sensors_differ)} differ:\n  " + "\n  ".join(sensors_differ)
             if sensors_differ else "all the same"))

    def ratio(ours, reference):
        """Processor time against a reference's, up to the last round the reference answered."""
        rounds_answered = reference.scrapes - 1  # the first scrape was before the phases
        if reference.failure and rounds_answered <= 0:
            return None
        if reference.failure and rounds_answered < len(reference.costs):
            a, b = ours.costs[rounds_answered - 1], reference.costs[rounds_answered - 1]
            print(f"({reference.name} compared over its first {rounds_answered} rounds only)")
        else:
            a, b = scraped_cost[ours.name], scraped_cost[reference.name]
        return a / b if b > 0 else float("inf") if a > 0 else 0.0

    def both_ratio(ours, first, second):
        both = scraped_cost[first.name] + scraped_cost[second.name]
        if first.failure or second.failure or both <= 0:
            return None
        return scraped_cost[ours.name] / both

    print(f"== textfile directory over {textfile_rounds} scrapes: "
          + (f"differ on {', '.join(sorted(textfile_differ))}" if textfile_differ
             else "the same series, mtimes and scrape error"))

    print("== goals")
    goals = [
        ("scraped: halvix / node exporter", ratio(halvix, node), 0.25),
        ("unscraped: halvix processor seconds", unscraped["halvix"], 0.0),
        ("--processes 100: halvix / process exporter", ratio(processes, process_exporter), 0.1),
        # What a user of both references pays for the machine and its processes together.
        ("--processes 100: halvix / node + process exporter",
         both_ratio(processes, node, process_exporter), 0.5),
        ("worst rate difference", rate_worst, 0.01),
        ("worst gauge difference (median)", gauge_worst, 0.005),
        ("textfile series, mtimes, error that differ", len(textfile_differ), 0),
        ("sensor, zone, supply series that differ", len(sensors_differ), 0),
    ]
    for label, value, goal in goals:
        if value is None:
            print(f"{label:44}  not measured: no series to compare, or a reference never answered")
            continue
        print(f"{label:44} {value:8.4f}  (goal <= {goal})  {'met' if value <= goal else 'MISSED'}")
    if missing:
        print(f"halvix serves none of: {', '.join(sorted(missing))}; their comparisons are left out")


if __name__ == "__main__":
    sys.exit(main())
