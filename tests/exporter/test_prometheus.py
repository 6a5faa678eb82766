"""A real Prometheus server scrapes halvix-sample every second on loopback; its query API must
then give the machine's figures, and promtool must find nothing wrong in the text."""

import json
import math
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.parse
import urllib.request

from exporter import Exporter
from test_web_access import bcrypt, make_certificate, write

# A process name that needs every escape a label value has: quote, backslash, line feed.
HOSTILE_NAME = 'hv"q\\x\ny'


README = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "README.md")


def readme_scrape_configuration(target):
    """The README's scrape configuration as a user copies it, aimed at the test's exporter and
    scraping every second."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    section = text[text.index("## Watching many machines"):]
    block = section[section.index("```yaml\n") + 8:]
    block = block[:block.index("```")]
    if "'127.0.0.1:9479'" not in block or "scrape_interval: 15s" not in block:
        raise AssertionError(f"the README's scrape configuration changed shape:\n{block}")
    return (block.replace("'127.0.0.1:9479'", f"'{target}'")
            .replace("scrape_interval: 15s", "scrape_interval: 1s\n    scrape_timeout: 1s"))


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


def host_received_outside_loopback():
    total = 0
    with open("/proc/net/dev") as f:
        for line in f.readlines()[2:]:
            name, fields = line.split(":", 1)
            if name.strip() != "lo":
                total += int(fields.split()[0])
    return total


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
        cls.received_before = host_received_outside_loopback()
        cls.exporter = Exporter("--processes", "1000", interval_ms=500)
        cls.prometheus = None
        try:
            cls.start_prometheus()
        except BaseException:
            cls.tearDownClass()
            raise

    @classmethod
    def start_prometheus(cls):
        cls.prometheus, cls.api = start_prometheus(
            cls.folder, readme_scrape_configuration(f"127.0.0.1:{cls.exporter.port}"))

    @classmethod
    def tearDownClass(cls):
        stop_prometheus(cls.prometheus)
        cls.exporter.stop()
        cls.sleeper.kill()
        cls.sleeper.wait()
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

    def test_processor_usage(self):
        [mean] = self.query("halvix_cpu_usage_ratio")
        self.assertTrue(0 <= mean <= 1, mean)
        processors = host_logical_processors()
        usages = self.query("halvix_cpu_logical_usage_ratio", series=processors)
        self.assertTrue(all(0 <= u <= 1 for u in usages), usages)
        [logical] = self.query("halvix_cpu_logical_processors")
        self.assertEqual(logical, processors)

    def test_memory(self):
        [total] = self.query("halvix_memory_total_bytes")
        self.assertEqual(total, host_memory_total())
        [balance] = self.query("halvix_memory_total_bytes - halvix_memory_used_bytes"
                               " - halvix_memory_available_bytes")
        self.assertEqual(balance, 0)

    def test_network_rate(self):
        # Two samples of the counter within the window are needed for a rate.
        [rate] = self.query("rate(halvix_network_receive_bytes_total[5s])", seconds=30)
        self.assertTrue(math.isfinite(rate) and rate >= 0, rate)
        # Scrapes and queries run over loopback, which the counter leaves out: what it counted
        # in the window cannot exceed what the other interfaces received since the start.
        received = host_received_outside_loopback() - self.received_before
        self.assertLessEqual(rate * 5, received * 1.5 + 65536, f"rate {rate}, host {received}")

    def test_busiest_processes_carry_their_names(self):
        [processes] = self.query("halvix_processes")
        if processes > 1000:
            self.skipTest(f"{processes} processes: more than --processes may ask for")
        # Every process of the sample, from the same scrape.
        [missing] = self.query("halvix_processes - scalar(count(halvix_process_cpu_usage_ratio))")
        self.assertEqual(missing, 0)
        # PromQL's regular expressions let "." match a line feed only with the s flag.
        results = self.query_result('halvix_process_cpu_usage_ratio{name=~"(?s)hv.*"}')
        names = {r["metric"]["name"]: r["metric"]["pid"] for r in results}
        self.assertEqual(names.get(HOSTILE_NAME), str(self.sleeper.pid), results)

    def test_promtool_finds_nothing_wrong(self):
        status, headers, body = self.exporter.get("/metrics")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/plain; version=0.0.4; charset=utf-8")
        # The sleeper is among the processes listed while the machine has no more than asked for;
        # beyond that a sleeping process may rank below the listed ones.
        count = re.search(rb"^halvix_processes (\d+)$", body, re.M)
        self.assertIsNotNone(count, body[:500])
        if int(count.group(1)) <= 1000:
            self.assertIn(b'name="hv\\"q\\\\x\\ny"', body)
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


if __name__ == "__main__":
    unittest.main()
