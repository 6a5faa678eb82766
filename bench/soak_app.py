"""`make soak-app`: the real window under Xvfb with openbox (as `make footprint` runs it) for a
long run, switching views with real input, and its memory minute by minute: PSS of the UI process (halvix) and of the processes it starts
(its web and network processes), from /proc/<pid>/smaps_rollup.

Each minute's figure is the median of readings taken every few seconds in that minute, so one
garbage collection in the page does not count as growth. The run passes when neither the UI
process nor its web processes grow by more than the limit from the end of the warm-up minute to
the last minute. Growth is judged on the anonymous part of PSS (heap, stacks: what a leak grows);
the file-backed part moves with whatever else on the machine maps the same libraries (another
WebKit program started or ended halves or doubles that share), so it is printed, not judged."""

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
    parser.add_argument("--warm-up", type=int, default=3, help="minutes left out of the verdict")
    parser.add_argument("--limit-mb", type=float, default=2.0)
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
    if args.minutes <= args.warm_up:
        sys.exit(f"the run must be longer than its {args.warm_up} warm-up minutes")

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

    base, last = minutes[args.warm_up - 1], minutes[-1]
    ui_growth, web_growth = last[1] - base[1], last[3] - base[3]
    print(f"processes started by halvix: {helpers}")
    print(f"growth from minute {args.warm_up} to minute {len(minutes)}: UI anon {ui_growth:+.1f} MB "
          f"(PSS {last[0] - base[0]:+.1f}), web anon {web_growth:+.1f} MB "
          f"(PSS {last[2] - base[2]:+.1f}); limit {args.limit_mb:.1f} MB each")
    if ui_growth > args.limit_mb or web_growth > args.limit_mb:
        print("FAIL: the window's memory grows")
        sys.exit(1)
    print("PASS: flat after the warm-up")


if __name__ == "__main__":
    main()
