"""What halvix costs the machine it watches, beside references measured in the same run: GNOME
System Monitor (Debian's gnome-system-monitor, with its default settings: its Processes tab,
refreshed every 3 s) for processor time, a bare web-view window with halvix's web-view settings
showing a live page that a script updates every 2 s (bench/bare_window.cpp) for memory, and, as a
further row, a native, toolkit-drawn process table of the same figures (bench/native_table.cpp: a
GTK tree view over halvix's own facility, refreshed every 2 s).

One program at a time, each from a fresh start, in one X server (Xvfb) with a window manager
(openbox), so that minimising is real. Two programs at once would share libraries and halve each
other's proportional memory (PSS), so no two are ever measured side by side. Figures are read from
/proc: utime + stime of /proc/<pid>/stat and Pss of /proc/<pid>/smaps_rollup, summed over the
program's process tree. The X server's own time in each row is shown apart: it draws for every
program, and is no part of any.

Views are switched with real input (xdotool clicks on the tabs). With --rounds N every row is
measured N times, the rounds interleaved, and the table shows each row's median. With
--processes N, sleeping processes are started until the machine lists about N, and stopped at the
end, so that the same run can be measured at a user's count of processes."""

import argparse
import contextlib
import os
import statistics
import subprocess
import sys
import time

HERTZ = os.sysconf("SC_CLK_TCK")
# Where the tabs sit in the 800 by 600 window, from its top-left corner (header 3rem tall).
TABS = {"Dashboard": (133, 24), "Resources": (270, 24), "Processes": (400, 24)}
# The goals, as fractions: each view at most half the reference monitor's processor time;
# minimised at most 0.03 % of one core; memory at most 1.05 times the bare window's.
VIEW_CPU_SHARE = 0.5
MINIMISED_PERCENT = 0.03
PSS_RATIO = 1.05
# The web process as /proc names it (comm keeps 15 characters), and halvix's sample interval.
WEB_PROCESS = "WebKitWebProces"
SAMPLE_SECONDS = 2
REFERENCE_MONITOR = "gnome-system-monitor"
# Its settings kept in memory only: each start sees its defaults (the Processes tab, every 3 s),
# whatever an earlier run of it on this machine left in the user's settings.
REFERENCE_ENV = {"GSETTINGS_BACKEND": "memory"}


def stat_fields(pid):
    with open(f"/proc/{pid}/stat", "rb") as stat:
        return stat.read().rsplit(b")", 1)[1].split()


def tree(root):
    """root and all its descendants that are alive."""
    parents = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                parents[int(entry)] = int(stat_fields(entry)[1])
            except (OSError, IndexError):
                pass
    found, frontier = [root], [root]
    while frontier:
        frontier = [p for p, parent in parents.items() if parent in frontier]
        found += frontier
    return found


def name(pid):
    try:
        with open(f"/proc/{pid}/comm") as comm:
            return comm.read().strip()
    except OSError:
        return "?"


def cpu_ticks(pid):
    try:
        fields = stat_fields(pid)
        return int(fields[11]) + int(fields[12])  # utime, stime
    except OSError:
        return 0


def memory_kb(pid):
    """Pss, and the private part of it (USS), from /proc/<pid>/smaps_rollup."""
    fields = {}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                key, _, rest = line.partition(":")
                if key in ("Pss", "Private_Clean", "Private_Dirty"):
                    fields[key] = int(rest.split()[0])
    except OSError:
        pass
    return fields.get("Pss", 0), fields.get("Private_Clean", 0) + fields.get("Private_Dirty", 0)


class Sample:
    """One row's measurement: CPU seconds over the run and PSS at its end, per process name."""

    def __init__(self, per_name, seconds, server_cpu):
        self.per_name = per_name
        self.seconds = seconds
        self.cpu_percent = 100 * sum(v[0] for v in per_name.values()) / seconds
        self.pss_mib = sum(v[1] for v in per_name.values()) / 1024
        self.uss_mib = sum(v[2] for v in per_name.values()) / 1024
        self.server_percent = 100 * server_cpu / seconds
        self.processes = process_count()


def measure(root, seconds, server):
    start = {pid: cpu_ticks(pid) for pid in tree(root)}
    server_start = cpu_ticks(server)
    time.sleep(seconds)
    per_name = {}
    for pid in tree(root):
        cpu = (cpu_ticks(pid) - start.get(pid, 0)) / HERTZ
        entry = per_name.setdefault(name(pid), [0.0, 0, 0])
        pss, uss = memory_kb(pid)
        entry[0] += cpu
        entry[1] += pss
        entry[2] += uss
    return Sample(per_name, seconds, (cpu_ticks(server) - server_start) / HERTZ)


class Display:
    """Xvfb with openbox on it; -displayfd picks a free display."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            self.name = ":" + reader.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)

    def xdotool(self, *args):
        done = subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True)
        return done.stdout.split()

    def window_of(self, pid, timeout=30):
        """The first visible top-level window of the process, once it is mapped."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.xdotool("search", "--onlyvisible", "--pid", str(pid))
            if found:
                return found[0]
            time.sleep(0.2)
        sys.exit(f"no window of process {pid} within {timeout} s")

    def click(self, window, x, y):
        self.xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")
        # Away from the tabs, so no hover state stays drawn.
        self.xdotool("mousemove", "1270", "790")

    def screenshot(self, path):
        subprocess.run(["import", "-window", "root", path], env=self.env, check=False,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def stop(self):
        for process in (self.wm, self.server):
            process.terminate()
            process.wait()


class Row:
    """One program in one state: how to start it and what to do before measuring."""

    def __init__(self, label, command, prepare=None, reference=None, env=None):
        self.label = label
        self.command = command
        self.env = env or {}
        self.prepare = prepare or (lambda display, window: None)
        self.reference = reference  # "cpu" or "pss" for the rows that the ratios refer to
        self.samples = []


def run_row(row, display, args, shots):
    command = (["taskset", "-c", args.cpus] if args.cpus else []) + row.command
    program = subprocess.Popen(command, env=dict(display.env, **row.env), stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        window = display.window_of(program.pid)
        time.sleep(args.settle)
        row.prepare(display, window)
        time.sleep(args.settle)
        sample = measure(program.pid, args.seconds, display.server.pid)
        display.screenshot(os.path.join(shots, row.label.replace(", ", "-").replace(" ", "-") + ".png"))
        if program.poll() is not None:
            sys.exit(f"{row.label}: ended early with status {program.returncode}")
        row.samples.append(sample)
    finally:
        if program.poll() is None:
            program.terminate()
            try:
                program.wait(10)
            except subprocess.TimeoutExpired:
                program.kill()
                program.wait()
        # The web processes end with their parent; give them the moment they take.
        time.sleep(1)


def process_count():
    return sum(1 for entry in os.listdir("/proc") if entry.isdigit())


@contextlib.contextmanager
def sleepers(target):
    """About `target` processes listed while inside: sleeping ones started to make up the count."""
    started = []
    try:
        for _ in range(max(0, target - process_count())):
            started.append(subprocess.Popen(["sleep", "100000"], stdin=subprocess.DEVNULL))
        yield
    finally:
        for sleeper in started:
            sleeper.terminate()
        for sleeper in started:
            sleeper.wait()


def listed(rows):
    counts = [s.processes for row in rows for s in row.samples]
    return f"{min(counts)}-{max(counts)}" if counts else "no"


def median_sample(row):
    """The round whose processor time is the median (its memory and breakdown with it)."""
    ordered = sorted(row.samples, key=lambda s: s.cpu_percent)
    return ordered[(len(ordered) - 1) // 2]


def print_table(rows, args):
    cpu_ref = next((r for r in rows if r.reference == "cpu" and r.samples), None)
    pss_ref = next((r for r in rows if r.reference == "pss" and r.samples), None)
    cpu_base = statistics.median(s.cpu_percent for s in cpu_ref.samples) if cpu_ref else None
    pss_base = statistics.median(s.pss_mib for s in pss_ref.samples) if pss_ref else None
    print()
    print(f"Footprint: {args.seconds:.0f} s per row, median of {args.rounds} round(s); Xvfb "
          f"1280x800 with openbox{'; programs on CPUs ' + args.cpus if args.cpus else ''}.")
    print("% of one core over the run; PSS in MiB at its end, summed over the program's processes,")
    print("and its private part (USS), which other programs on the machine cannot share or halve;")
    print(f"ratios to {cpu_ref.label if cpu_ref else 'the reference monitor'} (CPU) and to "
          f"{pss_ref.label if pss_ref else 'the bare window'} (PSS) of the same run; "
          f"{listed(rows)} processes listed at the rows' ends.")
    print()
    print("| program | % of one core | rounds | X server % | PSS MiB | USS MiB | CPU ratio | "
          "PSS ratio | per process (PSS MiB / CPU s) |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        if not row.samples:
            continue
        cpu = statistics.median(s.cpu_percent for s in row.samples)
        pss = statistics.median(s.pss_mib for s in row.samples)
        uss = statistics.median(s.uss_mib for s in row.samples)
        server = statistics.median(s.server_percent for s in row.samples)
        spread = ", ".join(f"{s.cpu_percent:.2f}" for s in row.samples)
        cpu_ratio = f"{cpu / cpu_base:.2f}" if cpu_base else "-"
        pss_ratio = f"{pss / pss_base:.2f}" if pss_base else "-"
        detail = median_sample(row)
        parts = ", ".join(f"{n} {v[1] / 1024:.0f}/{v[0]:.2f}" for n, v in
                          sorted(detail.per_name.items(), key=lambda kv: -kv[1][1]))
        print(f"| {row.label} | {cpu:.3f} | {spread} | {server:.2f} | {pss:.1f} | {uss:.1f} | "
              f"{cpu_ratio} | {pss_ratio} | {parts} |")
    print()
    for row in rows:
        web = [s.per_name.get(WEB_PROCESS, [0.0])[0] for s in row.samples]
        if row.label.startswith("halvix,") and any(web):
            # The page's own share: its time for each sample, which the views' goals are set on.
            per_sample = 1000 * statistics.median(web) / (args.seconds / SAMPLE_SECONDS)
            print(f"{row.label}: web process {per_sample:.1f} ms per sample")
    print()
    for row in rows:
        if not row.samples or row.reference:
            continue
        cpu = statistics.median(s.cpu_percent for s in row.samples)
        pss = statistics.median(s.pss_mib for s in row.samples)
        goals = []
        if row.label.endswith("minimised"):
            goals.append(("CPU", cpu <= MINIMISED_PERCENT, f"<= {MINIMISED_PERCENT} % of a core"))
        elif row.label.startswith("halvix,") and cpu_base:
            goals.append(("CPU", cpu <= VIEW_CPU_SHARE * cpu_base,
                          f"<= {VIEW_CPU_SHARE} x {cpu_ref.label}"))
        if row.label.startswith("halvix,") and pss_base:
            goals.append(("PSS", pss <= PSS_RATIO * pss_base, f"<= {PSS_RATIO} x the bare window"))
        if goals:
            print(f"{row.label}: " + "; ".join(f"{what} {'met' if ok else 'NOT met'} ({goal})"
                                                for what, ok, goal in goals))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--app", default=None, help="the windowed program (default: BUILD/halvix)")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--settle", type=float, default=10, help="pause after a start and a switch")
    parser.add_argument("--rounds", type=int, default=1, help="measure each row this many times")
    parser.add_argument("--views", default=",".join(TABS), help="comma-separated tab names")
    parser.add_argument("--cpus", default="", help="run each program on these CPUs (taskset -c)")
    parser.add_argument("--no-sampler", action="store_true", help="skip the halvix-sample row")
    parser.add_argument("--no-reference", action="store_true",
                        help="skip the reference monitor, the native table and the bare window")
    parser.add_argument("--processes", type=int, default=0,
                        help="start sleeping processes until about this many are listed")
    parser.add_argument("--no-minimised", action="store_true", help="skip the minimised row")
    parser.add_argument("--baseline", default=None,
                        help="another build of halvix measured on the same views in each round, "
                        "to tell what a change bought")
    args = parser.parse_args()
    app = args.app or os.path.join(args.build, "halvix")
    shots = os.path.join(args.build, "footprint")
    os.makedirs(shots, exist_ok=True)

    def on_tab(view):
        return lambda display, window: display.click(window, *TABS[view])

    def minimise(display, window):
        display.xdotool("windowminimize", window)

    # With a baseline, the two builds take turns on each view, so that both meet the same load.
    programs = [("halvix", app)] + ([("baseline", args.baseline)] if args.baseline else [])
    rows = [Row(f"{label}, {view}", [program], on_tab(view))
            for view in args.views.split(",") for label, program in programs]
    if not args.no_minimised:
        rows += [Row(f"{label}, minimised", [program], minimise) for label, program in programs]
    if not args.no_reference:
        rows.append(Row("GNOME System Monitor (defaults: Processes, 3 s)", [REFERENCE_MONITOR],
                        reference="cpu", env=REFERENCE_ENV))
        rows.append(Row("native table (GTK, no web view)",
                        [os.path.join(args.build, "halvix-native-table")]))
        rows.append(Row("bare web-view window", [os.path.join(args.build, "halvix-bare-window")],
                        reference="pss"))

    sampler_samples = []
    display = Display()
    try:
        measure_rows(rows, display, args, shots, sampler_samples)
    finally:
        display.stop()
    if sampler_samples:
        sampler_row = Row("halvix-sample alone (no window)", [])
        sampler_row.samples = sampler_samples
        rows.append(sampler_row)
    print_table(rows, args)
    print(f"Screenshots of the last round: {shots}/")


def measure_rows(rows, display, args, shots, sampler_samples):
    with sleepers(args.processes):
        for round_number in range(args.rounds):
            for row in rows:
                print(f"round {round_number + 1}/{args.rounds}: {row.label} ...", file=sys.stderr)
                run_row(row, display, args, shots)
            if not args.no_sampler:
                sampler = subprocess.Popen(
                    (["taskset", "-c", args.cpus] if args.cpus else []) +
                    [os.path.join(args.build, "halvix-sample"), "--count", "0", "--interval-ms",
                     "2000"], stdout=subprocess.DEVNULL)
                try:
                    time.sleep(args.settle)
                    sampler_samples.append(measure(sampler.pid, args.seconds, display.server.pid))
                finally:
                    sampler.terminate()
                    sampler.wait()


if __name__ == "__main__":
    main()
