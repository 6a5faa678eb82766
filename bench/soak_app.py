"""`make soak-app`: the real window under Xvfb with openbox (as `make footprint` runs it) for a
long run, switching views with real input, and its memory minute by minute: PSS of the UI process (halvix) and of the processes it starts
(its web and network processes), from /proc/<pid>/smaps_rollup.

Each minute's figure is the median of readings taken every few seconds in that minute, so one
garbage collection in the page does not count as growth. The verdict judges a trend, not two
points: the slope of a line through the minutes from --fit-from to the end (the median of the
slopes between every two of them), in MB an hour, for the UI process and for its web processes,
beside the range those minutes span (the web process's collections make a sawtooth of a few MB,
which a comparison of two single minutes would read as growth or shrinkage by where it stands).
A one-time cost early in the fitted minutes, or a few minutes lifted by a burst of work elsewhere
on the machine, leaves the line flat; a leak tilts it however long the run. Growth is judged on
the anonymous part of PSS (heap, stacks: what a leak grows); the file-backed part moves with
whatever else on the machine maps the same libraries (another WebKit program started or ended
halves or doubles that share), so it is printed, not judged."""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

from footprint import TABS, Display, name, tree


def rollup(pid):
    """Pss and Pss_Anon of one process in kB; zeros for a process that is gone."""
    figures = {"Pss": 0, "Pss_Anon": 0}
    try:
        with open(f"/proc/{pid}/smaps_rollup") as lines:
            for line in lines:
                key, _, rest = line.partition(":")
                if key in figures:
                    figures[key] = int(rest.split()[0])
    except OSError:
        pass
    return figures["Pss"], figures["Pss_Anon"]


def reading(root):
    """(ui_pss, ui_anon, web_pss, web_anon) in kB: root alone, then everything it started."""
    ui = rollup(root)
    web = [rollup(pid) for pid in tree(root) if pid != root]
    return ui + (sum(w[0] for w in web), sum(w[1] for w in web))


def trend(minutes):
    """(slope in MB an hour, max - min in MB) of one figure a minute, in MB. The slope is the median
    of the slopes between every two minutes (a Theil-Sen line): a few minutes lifted by something
    else on the machine (a burst of processes makes every record larger while it lasts) move it
    little, where a least-squares line would tilt, and hide a leak or show one that is not there."""
    count = len(minutes)
    if count < 2:
        raise ValueError("a trend needs at least two minutes")
    slopes = [(minutes[j] - minutes[i]) / (j - i) for i in range(count) for j in range(i + 1, count)]
    return 60 * statistics.median(slopes), max(minutes) - min(minutes)


def verdict(series, fit_from, limit_mb_per_hour):
    """For {process: figure per minute, from minute 1}: ({process: (slope, range)} over minutes
    fit_from..end, whether every slope is within the limit)."""
    trends = {process: trend(minutes[fit_from - 1:]) for process, minutes in series.items()}
    return trends, all(slope <= limit_mb_per_hour for slope, _ in trends.values())


def children_names(root):
    return sorted(name(pid) for pid in tree(root) if pid != root)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--app", default=None, help="the windowed program (default: BUILD/halvix)")
    parser.add_argument("--minutes", type=int, default=int(os.environ.get("SOAK_MINUTES", "30")))
    parser.add_argument("--views", default=",".join(TABS),
                        help="comma-separated tab names, visited in turn")
    parser.add_argument("--switch-every", type=float, default=20, help="seconds on each view")
    parser.add_argument("--read-every", type=float, default=5, help="seconds between readings")
    parser.add_argument("--fit-from", type=int, default=10,
                        help="first minute of the fitted line; the warm-up before it is shown only")
    parser.add_argument("--limit-mb-per-hour", type=float, default=8.0,
                        help="the most either process's anonymous memory may rise an hour")
    args = parser.parse_args()
    app = args.app or os.path.join(args.build, "halvix")
    for tool in ("Xvfb", "openbox", "xdotool"):
        if not shutil.which(tool):
            sys.exit(f"error: {tool} is missing: scripts/install-deps.sh run")
    if not os.access(app, os.X_OK):
        sys.exit(f"error: {app} is missing; build it with: make build")
    views = args.views.split(",")
    for view in views:
        if view not in TABS:
            sys.exit(f"no view {view}; the views are {', '.join(TABS)}")
    if args.fit_from < 1 or args.minutes <= args.fit_from:
        sys.exit(f"the run must go on after minute {args.fit_from}, where the fitted line starts")

    print(f"halvix for {args.minutes} min under Xvfb, views {', '.join(views)} in turn, "
          f"{args.switch_every:.0f} s each; PSS in MB, median of each minute's readings")
    print(f"| {'min':>3} | {'UI PSS':>7} | {'UI anon':>7} | {'web PSS':>7} | {'web anon':>8} |")
    print(f"|{'-' * 5}|{'-' * 9}|{'-' * 9}|{'-' * 9}|{'-' * 10}|")
    sys.stdout.flush()

    display = Display()
    window = None
    minutes = []  # per minute: the medians of (ui_pss, ui_anon, web_pss, web_anon)
    try:
        window = subprocess.Popen([app], env=display.env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        shown = display.window_of(window.pid)
        start = time.monotonic()
        next_switch, next_read, view = start, start, 0
        readings = []
        while len(minutes) < args.minutes:
            now = time.monotonic()
            if window.poll() is not None:
                sys.exit(f"halvix ended early with status {window.returncode}")
            if now >= next_switch:
                display.click(shown, *TABS[views[view % len(views)]])
                view += 1
                next_switch += args.switch_every
            if now >= next_read:
                readings.append(reading(window.pid))
                next_read += args.read_every
            if now - start >= 60 * (len(minutes) + 1):
                medians = tuple(statistics.median(r[i] for r in readings) / 1024 for i in range(4))
                minutes.append(medians)
                readings = []
                print(f"| {len(minutes):3d} | {medians[0]:7.1f} | {medians[1]:7.1f} | "
                      f"{medians[2]:7.1f} | {medians[3]:8.1f} |")
                sys.stdout.flush()
            time.sleep(max(0.05, min(next_switch, next_read) - time.monotonic()))
        helpers = ", ".join(children_names(window.pid))
    finally:
        if window and window.poll() is None:
            window.terminate()
            window.wait()
        display.stop()

    columns = {"UI anon": 1, "web anon": 3, "UI PSS": 0, "web PSS": 2}
    series = {label: [minute[i] for minute in minutes] for label, i in columns.items()}
    judged = {label: series[label] for label in ("UI anon", "web anon")}
    trends, passed = verdict(judged, args.fit_from, args.limit_mb_per_hour)
    print(f"processes started by halvix: {helpers}")
    print(f"minutes {args.fit_from}-{len(minutes)}: slope (median of the slopes between every two "
          f"minutes) and range; the limit is {args.limit_mb_per_hour:.1f} MB/h on each anon slope")
    for label, values in series.items():
        slope, span = trends.get(label) or trend(values[args.fit_from - 1:])
        note = "" if label in trends else " (file-backed share included: printed, not judged)"
        print(f"  {label:8} {slope:+7.1f} MB/h, range {span:4.1f} MB{note}")
    if not passed:
        print("FAIL: the window's memory grows")
        sys.exit(1)
    print("PASS: no growth after the warm-up")

if __name__ == "__main__":
    main()
