"""A real Prometheus server scrapes halvix-sample every second on loopback; its query API must
then give the machine's figures, counted since boot, and promtool must find nothing wrong in the
text. A second target reads a fixture /proc that cannot be read and must show as down."""

import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

from exporter import FIXTURE_SAMPLE, Exporter

# A process name that needs every escape a label value has: quote, backslash, line feed.
HOSTILE_NAME = 'hv"q\\x\ny'
# A program whose name the kernel cuts to 15 bytes, run under a command name of 100 KB that
# starts with it: the name shown is the long one, which a label must cut at 128 bytes.
LONG_PROGRAM = "hvlongnameprog16"
LONG_NAME = LONG_PROGRAM + "n" * (100 * 1024)
LABEL_BYTES = 128
# Prometheus scrapes every second here; a scrape that shared a reading taken up to the default
# second before would carry figures older than its time stamp, and skew a ten-second rate().
SHARING = ("--min-interval", "100ms")


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_scrape_configuration(target, broken_target):
    """The README's scrape configuration as a user copies it, aimed at the test's exporter and
    scraping every second, and a second job for an exporter that cannot read its machine."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Watching many machines"):]
    block = section[section.index("```yaml\n") + 8:]
    block = block[:block.index("```")]
    if "'127.0.0.1:9479'" not in block or "scrape_interval: 15s" not in block:
        raise AssertionError(f"the README's scrape configuration changed shape:\n{block}")
    block = (block.replace("'127.0.0.1:9479'", f"'{target}'")
             .replace("scrape_interval: 15s", "scrape_interval: 1s\n    scrape_timeout: 1s"))
    return block + ("  - job_name: broken\n    scrape_interval: 1s\n    scrape_timeout: 1s\n"
                    f"    static_configs:\n      - targets: ['{broken_target}']\n")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def host_logical_processors():
    with open("/proc/stat") as f:
        return sum(1 for line in f if line[:3] == "cpu" and line[3].isdigit())


def host_memory_total():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemTotal:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no MemTotal")


def host_cpu_seconds():
    """{(cpu, mode): seconds} of /proc/stat, the kernel's counters since boot."""
    modes = ["user", "nice", "system", "idle", "iowait", "irq", "softirq", "steal"]
    hz = os.sysconf("SC_CLK_TCK")
    out = {}
    with open("/proc/stat") as f:
        for line in f:
            fields = line.split()
            if fields[0].startswith("cpu") and fields[0][3:].isdigit():
                for mode, ticks in zip(modes, fields[1:9]):
                    out[(fields[0][3:], mode)] = int(ticks) / hz
    return out


def process_ticks(pid):
    """utime + stime of every thread of a process, in clock ticks."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def host_received_by_device():
    received = {}
    with open("/proc/net/dev") as f:
        for line in f.readlines()[2:]:
            name, fields = line.split(":", 1)
            received[name.strip()] = int(fields.split()[0])
    return received


class PrometheusScrapes(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="halvix-prometheus-")
        # A sleeping process under a hostile name; asking for as many processes as may be asked
        # for takes in every process of this machine, busy or not, without loading the machine.
        sleeper = os.path.join(cls.folder, HOSTILE_NAME)
        shutil.copy(shutil.which("sleep"), sleeper)
        cls.sleeper = subprocess.Popen([sleeper, "600"])
        long_program = os.path.join(cls.folder, LONG_PROGRAM)
        shutil.copy(shutil.which("sleep"), long_program)
        cls.long_named = subprocess.Popen([LONG_NAME, "600"], executable=long_program)
        cls.exporter = Exporter("--processes", "1000", *SHARING)
        # An exporter whose /proc is an empty folder: every scrape fails.
        cls.empty = os.path.join(cls.folder, "empty")
        os.mkdir(cls.empty)
        cls.broken = Exporter("--proc-root", cls.empty, "--sys-root", cls.empty,
                              program=FIXTURE_SAMPLE, wait_for_sample=False)
        cls.prometheus = None
        try:
            cls.start_prometheus()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_prometheus(cls):
        config = os.path.join(cls.folder, "prometheus.yml")
        with open(config, "w") as f:
            f.write(readme_scrape_configuration(f"127.0.0.1:{cls.exporter.port}",
                                                f"127.0.0.1:{cls.broken.port}"))
        for _ in range(5):  # the free port may be taken between the probe and the start
            cls.api = f"http://127.0.0.1:{free_port()}/api/v1/"
            cls.prometheus = subprocess.Popen(
                ["prometheus", f"--config.file={config}",
                 f"--storage.tsdb.path={os.path.join(cls.folder, 'data')}",
                 f"--web.listen-address={cls.api.split('/')[2]}", "--log.level=error"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            deadline = time.monotonic() + 30
            while cls.prometheus.poll() is None and time.monotonic() < deadline:
                try:
                    if cls.query_once('up{job="halvix"}') == [1.0]:
                        return
                except OSError:
                    pass
                time.sleep(0.2)
            cls.prometheus.kill()
            cls.prometheus.wait()
        raise AssertionError("Prometheus did not come up scraping the exporter")

    @classmethod
    def tearDownClass(cls):
        if cls.prometheus is not None and cls.prometheus.poll() is None:
            cls.prometheus.send_signal(signal.SIGTERM)
            try:
                cls.prometheus.wait(timeout=20)
            except subprocess.TimeoutExpired:
                cls.prometheus.kill()
                cls.prometheus.wait()
        cls.exporter.stop()
        cls.broken.stop()
        for process in (cls.sleeper, cls.long_named):
            process.kill()
            process.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def query_result(cls, expression):
        url = cls.api + "query?" + urllib.parse.urlencode({"query": expression})
        with urllib.request.urlopen(url, timeout=5) as response:
            answer = json.load(response)
        if answer.get("status") != "success":
            raise AssertionError(f"{expression}: {answer}")
        return answer["data"]["result"]

    @classmethod
    def query_once(cls, expression):
        return [float(r["value"][1]) for r in cls.query_result(expression)]

    def query(self, expression, series=1, seconds=30):
        """The values once the expression has the number of series asked for."""
        deadline = time.monotonic() + seconds
        while True:
            values = self.query_once(expression)
            if len(values) == series or time.monotonic() > deadline:
                self.assertEqual(len(values), series, f"{expression}: {values}")
                return values
            time.sleep(0.5)

    def test_processor_counters_are_the_kernels(self):
        processors = host_logical_processors()
        series = self.query_result("halvix_cpu_seconds_total")
        self.assertEqual(len(series), processors * 8)
        # Counted since boot: a scraped value trails /proc/stat read after it by no more than
        # the time since that scrape, a second or two of each processor.
        [scraped] = self.query('halvix_cpu_seconds_total{cpu="0",mode="idle"}')
        now = host_cpu_seconds()[("0", "idle")]
        self.assertLessEqual(scraped, now + 0.01)
        self.assertGreater(scraped, now - 5)
        # rate() over every mode is one second per second of each processor; the idle rate
        # agrees with /proc/stat read beside it over the same ten seconds.
        before = host_cpu_seconds()
        time.sleep(10)
        after = host_cpu_seconds()
        [total] = self.query("sum(rate(halvix_cpu_seconds_total[10s]))")
        self.assertAlmostEqual(total, processors, delta=0.05 * processors)
        [idle] = self.query('sum(rate(halvix_cpu_seconds_total{mode="idle"}[10s]))')
        host_idle = sum(after[k] - before[k] for k in after if k[1] == "idle") / 10
        self.assertAlmostEqual(idle, host_idle, delta=0.15 * processors + 0.2)

    def test_a_restart_does_not_reset_the_counters(self):
        [started] = self.query("process_start_time_seconds")
        port = self.exporter.port
        self.exporter.stop()
        type(self).exporter = Exporter("--processes", "1000", *SHARING, port=port)
        deadline = time.monotonic() + 30
        while self.query_once("process_start_time_seconds") == [started]:
            self.assertLess(time.monotonic(), deadline, "Prometheus did not scrape the new one")
            time.sleep(0.5)
        # Reset counters would start again near 0, which Prometheus counts as a reset.
        resets = self.query("sum(resets(halvix_cpu_seconds_total[1m]))")
        self.assertEqual(resets, [0])
        resets = self.query("sum(resets(halvix_network_receive_bytes_total[1m]))")
        self.assertEqual(resets, [0])

    def test_an_unreadable_machine_is_down(self):
        status, _, body = self.broken.get("/metrics")
        self.assertEqual(status, 503)
        self.assertIn(b"could not be read", body)
        self.assertEqual(self.query('up{job="broken"}'), [0])

    def test_memory(self):
        [total] = self.query("halvix_memory_total_bytes")
        self.assertEqual(total, host_memory_total())
        [room] = self.query("halvix_memory_total_bytes - halvix_memory_available_bytes")
        self.assertGreaterEqual(room, 0)

    def test_network_counters_are_the_kernels(self):
        # Each interface's counter is the kernel's own: a scrape taken between two readings of
        # /proc/net/dev lies between them, to the byte.
        before = host_received_by_device()
        time.sleep(3)  # a scrape after the first reading
        scraped = {r["metric"]["device"]: float(r["value"][1])
                   for r in self.query_result("halvix_network_receive_bytes_total")}
        after = host_received_by_device()
        # Loopback never; interfaces that pass on another's bytes (bridges, veth pairs) only where
        # the machine has no physical one.
        self.assertNotIn("lo", scraped)
        self.assertTrue(scraped and set(scraped) <= set(after), (scraped, after))
        for device, value in scraped.items():
            self.assertLessEqual(before.get(device, 0), value, device)
            self.assertLessEqual(value, after[device], device)
        [rate] = self.query("sum(rate(halvix_network_receive_bytes_total[5s]))", seconds=30)
        self.assertTrue(math.isfinite(rate) and rate >= 0, rate)

    def test_process_groups_carry_their_names(self):
        [groups] = self.query("count(halvix_process_instances)")
        if groups >= 1000:
            self.skipTest(f"{groups} process names: as many as --processes may ask for")
        # Every process of the reading is in a group (a few may end between the listing and
        # the reading of their files).
        [missing] = self.query("halvix_processes - scalar(sum(halvix_process_instances))")
        self.assertLessEqual(abs(missing), 3)
        quoted = HOSTILE_NAME.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
        self.assertEqual(self.query(f'halvix_process_instances{{name="{quoted}"}}'), [1])
        # The 100 KB name arrives cut at 128 bytes.
        [long] = self.query_result(f'halvix_process_instances{{name=~"{LONG_PROGRAM}.*"}}')
        self.assertEqual(long["metric"]["name"], LONG_NAME[:LABEL_BYTES])

    def test_promtool_finds_nothing_wrong(self):
        status, headers, body = self.exporter.get("/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/plain; version=0.0.4; charset=utf-8")
        # The sleeper is among the processes listed while the machine has no more than asked for;
        # beyond that a sleeping process may rank below the listed ones.
        groups = body.count(b"\nhalvix_process_instances{")
        self.assertGreater(groups, 0, body[:500])
        if groups < 1000:
            self.assertIn(b'name="hv\\"q\\\\x\\ny"', body)
        # One process's 100 KB name cannot make the text large.
        self.assertLess(len(body), 512 * 1024)
        self.assertNotIn(LONG_NAME[:LABEL_BYTES + 1].encode(), body)
        check = subprocess.run(["promtool", "check", "metrics"], input=body,
                               capture_output=True, timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))


class Unscraped(unittest.TestCase):
    def test_no_processor_time_while_nobody_scrapes(self):
        with Exporter("--processes", "100") as exporter:
            self.assertEqual(exporter.get("/metrics")[0], 200)
            time.sleep(1)  # the connection's close and the server's last turn
            before = process_ticks(exporter.process.pid)
            time.sleep(10)
            self.assertEqual(process_ticks(exporter.process.pid), before)


if __name__ == "__main__":
    unittest.main()
