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
import sys
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

from exporter import FIXTURE_SAMPLE, Exporter
from test_web_access import bcrypt, make_certificate, write

# A process name that needs every escape a label value has: quote, backslash, line feed. Both
# names carry this run's pid, so a run beside another on the machine finds its own processes.
RUN = f"{os.getpid() % 100000:05d}"
HOSTILE_NAME = 'hv"q\\x\ny' + RUN
# A program whose name the kernel cuts to 15 bytes, run under a command name of 100 KB that
# starts with it: the name shown is the long one, which a label must cut at 128 bytes.
LONG_PROGRAM = f"hvlongname{RUN}p"
LONG_NAME = LONG_PROGRAM + "n" * (100 * 1024)
LABEL_BYTES = 128


def label_value(text):
    """A label value as the text format escapes it."""
    return text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")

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


def host_busy_seconds():
    """Processor time of the whole machine outside idle and I/O wait, in seconds."""
    return sum(v for (_, mode), v in host_cpu_seconds().items()
               if mode in ("user", "nice", "system", "irq", "softirq"))


# A process that spends processor time under names it gives itself, as told on its standard
# input: "burn NAME SECONDS" spends that much and answers "done"; "spin NAME [OTHER] SHARE"
# keeps spending that share of a core until it is killed, changing its name to OTHER and back
# every 50 ms when OTHER is given, as the kernel's workers do.
BURNER = r"""
import sys, time

def rename(name):
    with open("/proc/self/comm", "w") as f:
        f.write(name)

def burn(seconds):
    end = time.process_time() + seconds
    while time.process_time() < end:
        pass

for line in sys.stdin:
    command, *names, amount = line.split()
    rename(names[0])
    if command == "burn":
        burn(float(amount))
        print("done", flush=True)
        continue
    for turn in range(10**9):
        rename(names[turn % len(names)])
        burn(0.05 * float(amount))
        time.sleep(0.05 * (1 - float(amount)))
"""


class Burner:
    def __init__(self):
        self.process = subprocess.Popen([sys.executable, "-c", BURNER], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, text=True)

    def tell(self, line):
        self.process.stdin.write(line + "\n")
        self.process.stdin.flush()

    def burn(self, name, seconds):
        """Spends the time under the name, and returns once it sleeps again."""
        self.tell(f"burn {name} {seconds}")
        if self.process.stdout.readline() != "done\n":
            raise AssertionError("the burner ended")

    def ticks(self):
        return process_ticks(self.process.pid)

    def stop(self):
        self.process.kill()
        self.process.wait()
        self.process.stdin.close()
        self.process.stdout.close()


def open_text(path):
    """The file's text; empty when it cannot be read (a process that ended meanwhile)."""
    try:
        with open(path) as f:
            return f.read()
    except OSError:
        return ""


def process_seconds(text, name):
    """The processor time the text gives the group of `name`; None when it is not listed."""
    match = re.search(rf'^halvix_process_cpu_seconds_total{{name="{re.escape(name)}"}} (\S+)$',
                      text, re.M)
    return float(match.group(1)) if match else None


def host_received_by_device():
    received = {}
    with open("/proc/net/dev") as f:
        for line in f.readlines()[2:]:
            name, fields = line.split(":", 1)
            received[name.strip()] = int(fields.split()[0])
    return received


def query_result(api, expression):
    url = api + "query?" + urllib.parse.urlencode({"query": expression})
    with urllib.request.urlopen(url, timeout=5) as response:
        answer = json.load(response)
    if answer.get("status") != "success":
        raise AssertionError(f"{expression}: {answer}")
    return answer["data"]["result"]


def start_prometheus(folder, configuration):
    """A Prometheus server on a free port with the configuration, once it has scraped job halvix
    successfully: (its process, its query API's address)."""
    config = os.path.join(folder, "prometheus.yml")
    with open(config, "w") as f:
        f.write(configuration)
    for _ in range(5):  # the free port may be taken between the probe and the start
        api = f"http://127.0.0.1:{free_port()}/api/v1/"
        prometheus = subprocess.Popen(
            ["prometheus", f"--config.file={config}",
             f"--storage.tsdb.path={os.path.join(folder, 'data')}",
             f"--web.listen-address={api.split('/')[2]}", "--log.level=error"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while prometheus.poll() is None and time.monotonic() < deadline:
            try:
                if [r["value"][1] for r in query_result(api, 'up{job="halvix"}')] == ["1"]:
                    return prometheus, api
            except OSError:
                pass
            time.sleep(0.2)
        prometheus.kill()
        prometheus.wait()
    raise AssertionError("Prometheus did not come up scraping the exporter")


def stop_prometheus(prometheus):
    if prometheus is not None and prometheus.poll() is None:
        prometheus.send_signal(signal.SIGTERM)
        try:
            prometheus.wait(timeout=20)
        except subprocess.TimeoutExpired:
            prometheus.kill()
            prometheus.wait()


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
        stop_prometheus(cls.prometheus)
        cls.exporter.stop()
        cls.broken.stop()
        for process in (cls.sleeper, cls.long_named):
            process.kill()
            process.wait()
        shutil.rmtree(cls.folder, ignore_errors=True)

    @classmethod
    def query_result(cls, expression):
        return query_result(cls.api, expression)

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

    def restart_exporter(self):
        [started] = self.query("process_start_time_seconds")
        port = self.exporter.port
        self.exporter.stop()
        type(self).exporter = Exporter("--processes", "1000", *SHARING, port=port)
        deadline = time.monotonic() + 30
        while self.query_once("process_start_time_seconds") == [started]:
            self.assertLess(time.monotonic(), deadline, "Prometheus did not scrape the new one")
            time.sleep(0.5)

    def test_a_restart_resets_only_the_process_counters_and_cleanly(self):
        busy_name, flip_names = f"hvb{RUN}", (f"hvx{RUN}", f"hvy{RUN}")
        busy, flipper = Burner(), Burner()
        try:
            busy.tell(f"spin {busy_name} 0.3")
            flipper.tell(f"spin {' '.join(flip_names)} 0.3")  # renames itself every 50 ms
            began, busy_ticks, flipper_ticks = time.time(), busy.ticks(), flipper.ticks()
            host_busy = host_busy_seconds()
            time.sleep(8)
            restarted = time.time()
            self.restart_exporter()
            time.sleep(8)
            seconds = time.time() - began
            busy_rate = (busy.ticks() - busy_ticks) / os.sysconf("SC_CLK_TCK") / seconds
            flipper_rate = (flipper.ticks() - flipper_ticks) / os.sysconf("SC_CLK_TCK") / seconds
            host_rate = (host_busy_seconds() - host_busy) / seconds
        finally:
            busy.stop()
            flipper.stop()
        # The kernel's counters since boot: a restart resets none of them.
        resets = self.query("sum(resets(halvix_cpu_seconds_total[1m]))")
        self.assertEqual(resets, [0])
        resets = self.query("sum(resets(halvix_network_receive_bytes_total[1m]))")
        self.assertEqual(resets, [0])

        window = f"{int(seconds)}s"
        process = "halvix_process_cpu_seconds_total"
        # While one endpoint runs no group's counter falls, renames and all...
        [fell] = self.query(f"max(resets({process}[{int(restarted - began)}s] @ {restarted}))")
        self.assertEqual(fell, 0)
        # ...and the new one starts each again near 0: one clean reset, the time before it
        # counted by none, so that rate() across the restart is each group's real use.
        [fell] = self.query(f"max(resets({process}[{window}]))")
        self.assertLessEqual(fell, 1)
        self.assertEqual(self.query(f'resets({process}{{name="{busy_name}"}}[{window}])'), [1])
        [busy_samples] = self.query_result(f'{process}{{name="{busy_name}"}}[{window}]')
        values = [float(v) for _, v in busy_samples["values"]]
        [(last, first)] = [(a, b) for a, b in zip(values, values[1:]) if b < a]
        self.assertLess(first, 0.25 * last, f"the new endpoint's first value: {values}")
        [rate] = self.query(f'rate({process}{{name="{busy_name}"}}[{window}])')
        self.assertAlmostEqual(rate, busy_rate, delta=0.3 * busy_rate + 0.03)
        # The renaming process's time is counted once over both its names.
        flips = "|".join(flip_names)
        [rate] = self.query(f'sum(rate({process}{{name=~"{flips}"}}[{window}]))')
        self.assertAlmostEqual(rate, flipper_rate, delta=0.3 * flipper_rate + 0.03)
        # Every group together uses no more than the machine does.
        [total] = self.query(f"sum(rate({process}[{window}]))")
        self.assertLess(total, 1.15 * host_rate + 0.3, f"the machine used {host_rate:.2f} cores")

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
        quoted = label_value(HOSTILE_NAME)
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
            quoted = label_value(HOSTILE_NAME)
            self.assertIn(f'name="{quoted}"'.encode(), body)
        # One process's 100 KB name cannot make the text large.
        self.assertLess(len(body), 512 * 1024)
        self.assertNotIn(LONG_NAME[:LABEL_BYTES + 1].encode(), body)
        check = subprocess.run(["promtool", "check", "metrics"], input=body,
                               capture_output=True, timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))


class CountingRelay:
    """Relays TCP connections from a port of its own to the exporter's, counting them: what the
    exporter sees of a client's connections, whatever runs over them."""

    def __init__(self, port):
        self.connections = 0
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        self.target = port
        threading.Thread(target=self.accept, daemon=True).start()

    def accept(self):
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return  # closed
            self.connections += 1
            server = socket.create_connection(("127.0.0.1", self.target))
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self.pump, args=(a, b), daemon=True).start()

    @staticmethod
    def pump(source, sink):
        try:
            while chunk := source.recv(65536):
                sink.sendall(chunk)
        except OSError:
            pass
        finally:
            for s in (source, sink):
                try:
                    s.shutdown(socket.SHUT_RDWR)
                except OSError:
                    pass

    def close(self):
        self.listener.close()


class SecuredScrapes(unittest.TestCase):
    """Prometheus scraping over TLS with basic authentication, as from another machine: it gets
    the metrics, and keeps its connection from scrape to scrape."""

    def test_scrapes_over_tls_with_basic_auth_on_one_connection(self):
        folder = tempfile.mkdtemp(prefix="halvix-prometheus-tls-")
        prometheus = exporter = relay = None
        try:
            cert, key = make_certificate(folder, "server")
            config = write(os.path.join(folder, "web.yml"),
                           f"tls_server_config:\n  cert_file: {cert}\n  key_file: {key}\n"
                           f"basic_auth_users:\n  prometheus: {bcrypt('s3cret')}\n")
            write(os.path.join(folder, "password"), "s3cret")
            exporter = Exporter("--web-config", config, tls_ca=cert, auth=("prometheus", "s3cret"))
            relay = CountingRelay(exporter.port)
            prometheus, api = start_prometheus(folder, f"""
global:
  scrape_interval: 1s
  scrape_timeout: 1s
scrape_configs:
  - job_name: halvix
    scheme: https
    tls_config:
      ca_file: {cert}
    basic_auth:
      username: prometheus
      password_file: {os.path.join(folder, "password")}
    static_configs:
      - targets: ['127.0.0.1:{relay.port}']
""")
            deadline = time.monotonic() + 60
            scrapes = 0
            while scrapes < 8 and time.monotonic() < deadline:
                time.sleep(1)
                [result] = query_result(api, 'count_over_time(up{job="halvix"}[5m])')
                scrapes = int(result["value"][1])
            [up] = query_result(api, 'min_over_time(up{job="halvix"}[5m])')
            self.assertEqual(up["value"][1], "1")  # every scrape succeeded
            self.assertGreaterEqual(scrapes, 8)
            # Connections made, against scrapes answered; one, as a rule.
            self.assertLessEqual(relay.connections, scrapes // 4, f"{scrapes} scrapes")
            [cpu] = query_result(api, "halvix_cpu_logical_processors")
            self.assertEqual(float(cpu["value"][1]), host_logical_processors())
        finally:
            stop_prometheus(prometheus)
            if exporter is not None:
                exporter.stop()
            if relay is not None:
                relay.close()
            shutil.rmtree(folder, ignore_errors=True)


class ProcessCounters(unittest.TestCase):
    """The groups' processor time, read by the endpoint from the real /proc: each tick once, from
    the first reading or the process's start, in the group whose name it was spent under."""

    HZ = os.sysconf("SC_CLK_TCK")

    def setUp(self):
        self.burners = []

    def tearDown(self):
        for burner in self.burners:
            burner.stop()

    def burner(self):
        self.burners.append(Burner())
        return self.burners[-1]

    def scraped(self, exporter, *names):
        status, _, body = exporter.get("/metrics")
        self.assertEqual(status, 200)
        text = body.decode()
        return text, [process_seconds(text, name) for name in names]

    def test_each_tick_counts_once_from_the_first_reading_or_the_process_start(self):
        early_name, other_name, late_name = f"hve{RUN}", f"hvf{RUN}", f"hvl{RUN}"
        early = self.burner()
        early.burn(early_name, 0.3)  # before the endpoint's first reading: its baseline
        at_start = early.ticks()
        with Exporter("--processes", "1000", "--min-interval", "0") as exporter:
            late = self.burner()  # after it: counted from its own start
            late.burn(late_name, 0.3)
            early.burn(early_name, 0.2)
            _, [early_s, late_s] = self.scraped(exporter, early_name, late_name)
            self.assertAlmostEqual(early_s, (early.ticks() - at_start) / self.HZ, delta=0.005)
            self.assertAlmostEqual(late_s, late.ticks() / self.HZ, delta=0.005)
            # A rename moves only the time after it, and back.
            before = early.ticks()
            early.burn(other_name, 0.2)
            renamed = early.ticks()
            self.scraped(exporter)
            early.burn(early_name, 0.2)
            _, [early_s, other_s] = self.scraped(exporter, early_name, other_name)
            self.assertAlmostEqual(other_s, (renamed - before) / self.HZ, delta=0.005)
            self.assertAlmostEqual(early_s + other_s, (early.ticks() - at_start) / self.HZ,
                                   delta=0.005)

    def test_kernel_threads_by_their_kind_unless_asked_apart(self):
        kworkers = [pid for pid in os.listdir("/proc") if pid.isdigit()
                    and open_text(f"/proc/{pid}/comm").startswith("kworker/")]
        if not kworkers:
            self.skipTest("no kernel workers in this process namespace")
        for args, apart in ((), False), (("--kernel-threads-apart",), True):
            with Exporter("--processes", "1000", "--min-interval", "0", *args) as exporter:
                text, _ = self.scraped(exporter)
                own_names = re.findall(r'^halvix_process_cpu_seconds_total{name="kworker/', text,
                                       re.M)
                self.assertEqual(bool(own_names), apart, text[-2000:])
                if not apart:
                    self.assertIsNotNone(process_seconds(text, "kworker"))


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
