"""The figures that the machine gives, as the real window shows them: a process's disk rate and
state, and the Resources view's processor and memory figures."""

import os
import random
import re
import string
import sys
import threading
import unittest

from harness import DrivenApp, ScratchWriter, parse_bytes
from webdriver import wait_for

MIB = 1024 * 1024

# Names itself, then writes 64 MiB (to storage: flushed) each time it reads a line, until EOF.
WRITER = r"""
import os, sys
with open("/proc/self/comm", "w") as comm:
    comm.write(sys.argv[1])
path = sys.argv[2]
chunk = b"x" * (1024 * 1024)
for _ in sys.stdin:
    with open(path, "wb") as out:
        for _ in range(64):
            out.write(chunk)
        out.flush()
        os.fsync(out.fileno())
    print("written", flush=True)
"""

ROW = """
    return [...document.querySelectorAll('[data-testid=processes-view] tbody tr')]
      .filter(tr => tr.classList.contains("process-row") &&
                    tr.cells[0].textContent.slice(1) === arguments[0])
      .map(tr => ({disk: tr.cells[4].textContent, diskTitle: tr.cells[4].title,
                   network: tr.cells[5].textContent, networkTitle: tr.cells[5].title,
                   state: tr.cells[1].firstElementChild.title}))[0] || null;"""


def rate(text):
    """'32 MB/s' -> bytes per second; None for '--'."""
    return parse_bytes(text[:-2]) if text.endswith("/s") else None


class ProcessDisk(DrivenApp):
    @classmethod
    def setUpClass(cls):
        cls.name = "hvdisk" + "".join(random.choices(string.ascii_lowercase, k=6))
        cls.writer = ScratchWriter(WRITER, cls.name)
        super().setUpClass()

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.writer.close()

    def row(self):
        return self.session.script(ROW, self.name)

    def test_a_child_writing_64_mib_shows_a_disk_rate_in_its_row(self):
        # The page has drawn its header once a first sample is in its footer.
        wait_for(lambda: self.footer_status(), timeout=30, what="a first sample")
        self.click_tab("Processes")
        box = self.session.find("input[aria-label='Find a process']")
        box.send_keys(self.name)
        # Two readings of its counters make the first rate: idle so far.
        wait_for(lambda: (self.row() or {}).get("disk") == "0 B/s", timeout=20,
                 what="the writer's row with a rate of 0")
        row = self.row()
        self.assertEqual(row["diskTitle"], "")
        self.assertEqual(row["state"], "Sleeping")  # blocked on its standard input
        self.assertEqual(row["network"], "--")
        self.assertIn("not measured", row["networkTitle"].lower())

        self.writer.write()
        # 64 MiB within one or two sampling intervals of about 2 s: at least 16 MiB/s in one.
        wait_for(lambda: (rate((self.row() or {}).get("disk", "--")) or 0) >= 16 * MIB,
                 timeout=20, what="the writer's disk rate")
        self.screenshot("processes-disk-rate")
        # And back to 0 once it stops writing.
        wait_for(lambda: (self.row() or {}).get("disk") == "0 B/s", timeout=20,
                 what="the rate after the write")


def read_calls(pid):
    """How many read calls the process (or PID/task/TID) has made so far (syscr of its io file)."""
    with open(f"/proc/{pid}/io") as f:
        for line in f:
            if line.startswith("syscr:"):
                return int(line.split()[1])
    raise AssertionError("no syscr in /proc/PID/io")


class ShownViewCost(DrivenApp):
    """Every shown view's samples hold the whole process list, so each process's stat is read on
    each; its io file is read only while the Processes view is shown. The sampler's own read
    calls per sample tell it."""

    def sampler_reads(self):
        """Read calls of the app's threads that carry its own name, the main thread left out: the
        sampler is the only other one (WebKit and GLib name theirs, and WebKit's memory pressure
        monitor reads /proc at a pace of its own)."""
        pid = self.app_pid()
        name = open(f"/proc/{pid}/comm").read().strip()
        total = 0
        for task in os.listdir(f"/proc/{pid}/task"):
            try:
                with open(f"/proc/{pid}/task/{task}/comm") as comm:
                    if task == str(pid) or comm.read().strip() != name:
                        continue
                total += read_calls(f"{pid}/task/{task}")
            except OSError:
                pass
        return total

    def reads_over(self, samples):
        self.wait_for_sample()
        before = self.sampler_reads()
        for _ in range(samples):
            self.wait_for_sample()
        return self.sampler_reads() - before

    def test_only_the_processes_view_reads_each_process_io(self):
        wait_for(lambda: self.footer_status(), timeout=30, what="a first sample")
        processes = sum(1 for entry in os.listdir("/proc") if entry.isdigit())
        reads = {}
        for view in ("Dashboard", "Resources", "Processes", "Dashboard"):
            self.click_tab(view)
            self.wait_for_sample()  # the page's word reaches the sampler before its next cycle
            reads.setdefault(view, []).append(self.reads_over(3) / (3 * processes))
        said = f"read calls per process and sample, {processes} processes: {reads}"
        # Beside each process's stat, a sample reads the machine's own files (stat, meminfo,
        # net/dev, diskstats, uptime: two calls each) and on Resources one frequency file per
        # processor (two calls each).
        machine = 15 / processes
        stat_only = {"Dashboard": 0, "Resources": 2 * online_processors() / processes}
        for view, extra in stat_only.items():
            for per_process in reads[view]:
                self.assertGreater(per_process, 0.8, said)
                self.assertLess(per_process, 1.3 + machine + extra, said)
        # The io file of each process besides.
        self.assertGreater(reads["Processes"][0], 1.6, said)
        self.assertGreater(reads["Processes"][0], max(reads["Dashboard"]) + 0.6, said)


def online_processors():
    with open("/sys/devices/system/cpu/online") as f:
        count = 0
        for part in f.read().strip().split(","):
            first, _, last = part.partition("-")
            count += int(last or first) - int(first) + 1
        return count


def cpuinfo_value(key):
    with open("/proc/cpuinfo") as f:
        for line in f:
            name, _, value = line.partition(":")
            if name.strip() == key:
                return value.strip()
    return None


class ResourcesFigures(DrivenApp):
    def stat_rows(self):
        return dict(self.session.script("""
            return [...document.querySelectorAll('[data-testid=detail-cpu] .grid > div > div')]
              .map(row => [row.firstElementChild.textContent, row.lastElementChild.textContent]);"""))

    def test_the_processor_form_shows_this_machines_figures(self):
        wait_for(lambda: self.footer_status(), timeout=30, what="a first sample")
        self.click_tab("Dashboard")  # a fresh Resources view opens on its processor form
        self.click_tab("Resources")
        wait_for(lambda: self.stat_rows().get("Uptime", "--") != "--", timeout=15, what="figures")
        # The frequency is read once the view is shown, so it comes with a later sample.
        self.wait_for_sample()
        self.wait_for_sample()
        rows = self.stat_rows()
        self.assertEqual(rows["Logical processors"], str(online_processors()))
        self.assertRegex(rows["Uptime"], r"^\d+:\d\d:\d\d:\d\d$")
        with open("/proc/uptime") as f:
            up = float(f.read().split()[0])
        d, h, m, s = (int(x) for x in rows["Uptime"].split(":"))
        self.assertLess(abs(d * 86400 + h * 3600 + m * 60 + s - up), 10)
        self.assertGreater(int(rows["Processes"]), 1)
        self.assertGreaterEqual(int(rows["Threads"]), int(rows["Processes"]))
        if cpuinfo_value("cpu MHz") or os.path.exists("/sys/devices/system/cpu/cpu0/cpufreq"):
            self.assertRegex(rows["Speed"], r"^\d+\.\d\d GHz$")
        model = cpuinfo_value("model name")
        if model:
            self.assertIn(model, self.text("[data-testid=sidebar-cpu]"))
        cells = self.session.script(
            "return document.querySelectorAll('[data-testid=processor-cell]').length")
        self.assertEqual(cells, online_processors())
        self.screenshot("resources-figures")

    def test_resources_counts_the_processes_and_threads_of_the_machine(self):
        # Other tests start and end programs meanwhile: the shown counts must lie within what the
        # machine listed and the kernel counted while the page's sample was taken and read.
        readings, done = [], threading.Event()

        def watch():
            while not done.is_set():
                listed = sum(1 for entry in os.listdir("/proc") if entry.isdigit())
                with open("/proc/loadavg") as f:
                    readings.append((listed, int(f.read().split()[3].split("/")[1])))
                done.wait(0.05)

        wait_for(lambda: self.footer_status(), timeout=30, what="a first sample")
        self.click_tab("Dashboard")  # a fresh Resources view opens on its processor form
        self.click_tab("Resources")
        self.wait_for_sample()
        watcher = threading.Thread(target=watch)
        watcher.start()
        self.addCleanup(watcher.join)
        self.addCleanup(done.set)
        self.wait_for_sample()
        rows = self.stat_rows()
        done.set()
        watcher.join()
        for column, key in ((0, "Processes"), (1, "Threads")):
            seen = [r[column] for r in readings]
            # One process or thread may start or end between the listing and the count.
            self.assertTrue(min(seen) - 2 <= int(rows[key]) <= max(seen) + 2,
                            f"{key} {rows[key]}, the machine's {min(seen)}..{max(seen)}")

    def test_the_memory_form_shows_the_commit_charge(self):
        # The machine's commit charge moves by hundreds of megabytes a second while other tests
        # build and start browsers: the shown figure must lie within what it was meanwhile.
        readings, done = [], threading.Event()

        def watch():
            while not done.is_set():
                with open("/proc/meminfo") as f:
                    readings.append(next(int(l.split()[1]) * 1024 for l in f
                                         if l.startswith("Committed_AS:")))
                done.wait(0.02)

        watcher = threading.Thread(target=watch)
        watcher.start()
        self.addCleanup(watcher.join)
        self.addCleanup(done.set)
        wait_for(lambda: self.footer_status(), timeout=30, what="a sample")
        self.click_tab("Dashboard")
        self.click_tab("Resources")
        self.session.find("[data-testid=sidebar-memory]").click()
        wait_for(lambda: len(self.texts("[data-testid=memory-tile]")) == 6, what="the tiles")
        # A sample taken while the commit charge is watched: the one shown may be older.
        self.wait_for_sample()
        tiles = dict(self.session.script("""
            return [...document.querySelectorAll('[data-testid=memory-tile]')]
              .map(t => [t.firstElementChild.textContent, t.lastElementChild.textContent]);"""))
        done.set()
        watcher.join()
        shown = parse_bytes(tiles["Committed"])
        # The tile rounds to its last digit: half of that digit's step either way.
        digits = tiles["Committed"].split()[0].partition(".")[2]
        slack = 0.5 * 10 ** -len(digits) * shown / float(tiles["Committed"].split()[0])
        self.assertTrue(min(readings) - slack <= shown <= max(readings) + slack,
                        f"shown {tiles['Committed']}, commit charge between {min(readings)} and "
                        f"{max(readings)} bytes")
        self.assertRegex(tiles["Swap in use"], r"^[\d.]+ [KMGT]?B/[\d.]+ [KMGT]?B$")
        self.screenshot("resources-memory")


if __name__ == "__main__":
    unittest.main()
