"""The app's own footprint under Xvfb: processor time and proportional memory (PSS) of halvix and
every process it starts (its web processes), per view, beside halvix-sample alone. Each view is
measured in a fresh start of the program.

Views are switched with real input (xdotool clicks on the tabs). Figures are read from /proc:
utime + stime of /proc/<pid>/stat, and Pss of /proc/<pid>/smaps_rollup, summed over the tree."""

import argparse
import os
import subprocess
import sys
import time

HERTZ = os.sysconf("SC_CLK_TCK")
# Where the tabs sit in the 800 by 600 window (header 3rem tall, tabs from the left).
TABS = {"Dashboard": (133, 24), "Resources": (270, 24), "Processes": (400, 24)}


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


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as rollup:
            for line in rollup:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def measure(root, seconds):
    """CPU seconds used by the tree over `seconds`, and its PSS at the end, per process name."""
    start = {pid: cpu_ticks(pid) for pid in tree(root)}
    time.sleep(seconds)
    per_name = {}
    for pid in tree(root):
        cpu = (cpu_ticks(pid) - start.get(pid, 0)) / HERTZ
        entry = per_name.setdefault(name(pid), [0.0, 0])
        entry[0] += cpu
        entry[1] += pss_kb(pid)
    return per_name


def start_xvfb():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "800x600x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,),
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as reader:
        return server, ":" + reader.readline().strip()


def click(display, x, y):
    env = dict(os.environ, DISPLAY=display)
    subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], env=env, check=True)
    # Away from the tabs, so no hover state stays drawn.
    subprocess.run(["xdotool", "mousemove", "790", "590"], env=env, check=True)


def screenshot(display, path):
    subprocess.run(["import", "-window", "root", path], env=dict(os.environ, DISPLAY=display),
                   check=False)


def row(label, per_name, seconds):
    cpu = sum(v[0] for v in per_name.values())
    pss = sum(v[1] for v in per_name.values()) / 1024
    parts = ", ".join(f"{n} {v[1] / 1024:.0f} MB/{v[0]:.2f} s"
                      for n, v in sorted(per_name.items(), key=lambda kv: -kv[1][1]))
    print(f"| {label:<22} | {cpu:8.2f} | {100 * cpu / seconds:10.2f} | {pss:8.1f} | {parts}")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--app", default=None, help="the windowed program (default: BUILD/halvix)")
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--views", default=",".join(TABS), help="comma-separated tab names")
    parser.add_argument("--no-sampler", action="store_true", help="skip the halvix-sample row")
    parser.add_argument("--settle", type=float, default=10, help="pause after a start or a switch")
    args = parser.parse_args()
    app = args.app or os.path.join(args.build, "halvix")
    shots = os.path.join(args.build, "footprint")
    os.makedirs(shots, exist_ok=True)

    print(f"Footprint over {args.seconds:.0f} s per row; CPU in seconds and in % of one core; "
          "PSS in MB after the run (sum of the process tree).")
    print(f"| {'what':<22} | {'CPU s':>8} | {'% of core':>10} | {'PSS MB':>8} | per process (PSS/CPU)")
    print(f"|{'-' * 24}|{'-' * 10}|{'-' * 12}|{'-' * 10}|{'-' * 22}")

    sampler = None if args.no_sampler else subprocess.Popen([os.path.join(args.build, "halvix-sample"), "--count", "0",
                                "--interval-ms", "2000"],
                               stdout=subprocess.DEVNULL)
    if sampler:
        try:
            time.sleep(args.settle)
            row("halvix-sample alone", measure(sampler.pid, args.seconds), args.seconds)
        finally:
            sampler.terminate()
            sampler.wait()

    # Each view in a fresh start, so that no row inherits what an earlier view left in memory.
    server, display = start_xvfb()
    try:
        for view in args.views.split(","):
            x, y = TABS[view]
            window = subprocess.Popen([app], env=dict(os.environ, DISPLAY=display),
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            try:
                time.sleep(args.settle)
                click(display, x, y)
                time.sleep(args.settle)
                per_name = measure(window.pid, args.seconds)
                screenshot(display, os.path.join(shots, f"{view.lower()}.png"))
                if window.poll() is not None:
                    sys.exit(f"halvix ended early with status {window.returncode}")
                row(f"halvix, {view}", per_name, args.seconds)
            finally:
                if window.poll() is None:
                    window.terminate()
                    window.wait()
    finally:
        server.terminate()
        server.wait()
    print(f"Screenshots of each measured view: {shots}/")


if __name__ == "__main__":
    main()
