"""What the exporter answers to requests other than a scrape, and how it holds up against clients
that ask too much: a huge request line, a request that trickles in, a thousand connections at
once, kept-alive connections that hold their places. Every case ends with a scrape that must
still succeed."""

import errno
import os
import re
import resource
import select
import signal
import socket
import subprocess
import threading
import time
import unittest

from exporter import (SAMPLE, Exporter, OneExporter, ReconnectFlood, complete, read_answer,
                      read_answers, scrapes_at_once, split_answer, status_of)


def resident_bytes(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise AssertionError("no VmRSS")


def read_until_closed(sock, seconds):
    """What the server sent before closing; None if it was still open after the time."""
    sock.settimeout(seconds)
    data = b""
    try:
        while True:
            chunk = sock.recv(65536)
            if not chunk:
                return data
            data += chunk
    except ConnectionResetError:
        return data
    except socket.timeout:
        return None


class Answers(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.exporter = Exporter()

    @classmethod
    def tearDownClass(cls):
        # After all of it, a clean end (under the sanitizers: no error and no leak either).
        status = cls.exporter.stop()
        if status != 0:
            raise AssertionError(f"exit status {status} after SIGTERM")

    def test_only_get_and_head_of_metrics(self):
        cases = [
            ("GET", "/metrics", 200),
            ("GET", "/metrics?name=x", 200),  # the query is not part of the path
            ("POST", "/metrics", 405),
            ("PUT", "/metrics", 405),
            ("DELETE", "/metrics", 405),
            ("OPTIONS", "/metrics", 405),
            ("BREW", "/metrics", 405),
            ("GET", "/", 200),
            ("HEAD", "/", 200),
            ("POST", "/", 405),
            ("GET", "/metrics/", 404),
            ("GET", "/metricsx", 404),
            ("GET", "/../metrics/../etc/passwd", 404),
            ("HEAD", "/other", 404),
            ("POST", "/other", 404),
            # A decoded NUL must not end the path early; other escapes are their characters.
            ("GET", "/metrics%00anything", 404),
            ("GET", "/metrics%00", 404),
            ("GET", "/%6detrics", 200),
            # The absolute form, which HTTP/1.1 servers must accept: its path names the resource.
            ("GET", "http://127.0.0.1/metrics", 200),
            ("GET", "HTTP://127.0.0.1:9479/metrics?x=1", 200),
            ("GET", "https://[::1]/metrics", 200),
            ("POST", "http://127.0.0.1/metrics", 405),
            ("GET", "http://127.0.0.1", 200),
            ("GET", "http://127.0.0.1/other", 404),
            ("GET", "http://127.0.0.1/metrics%00x", 404),
        ]
        for method, path, expected in cases:
            status, headers, body = self.exporter.request(method, path)
            self.assertEqual(status, expected, f"{method} {path}")
            if expected == 405:
                self.assertEqual(headers.get("Allow"), "GET, HEAD", f"{method} {path}")
            if expected == 200 and method == "GET" and path.endswith("metrics"):
                self.assertTrue(body.startswith(b"# HELP halvix_build_info "), body[:80])
                self.assertTrue(body.endswith(b"\n"))

    def test_requests_without_their_one_host_or_with_two_lengths(self):
        cases = [
            ("HTTP/1.1 without Host", b"GET /metrics HTTP/1.1\r\n\r\n", 400),
            ("HTTP/1.1 with two Hosts", b"GET /metrics HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n",
             400),
            ("HTTP/1.0 without Host", b"GET /metrics HTTP/1.0\r\n\r\n", 200),
            ("two different lengths",
             b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nContent-Length: 5\r\n"
             b"\r\nhello", 400),
            ("two equal lengths",
             b"GET /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\ncontent-length: 2\r\n"
             b"\r\nhi", 200),
            ("two different lengths, another method",
             b"POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\nContent-Length: 2\r\n"
             b"\r\nab", 400),
        ]
        for label, request, expected in cases:
            with self.subTest(label), socket.create_connection(
                    ("127.0.0.1", self.exporter.port), timeout=10) as sock:
                sock.sendall(request)
                answer = read_answer(sock, 10)
                self.assertEqual(status_of(answer), expected, (answer or b"")[:80])
                if expected == 400:  # where its end is in doubt, nothing more is read
                    self.assertEqual(read_until_closed(sock, 5), b"")

    def test_scrapes_within_the_minimum_interval_share_a_reading(self):
        def reading(body):
            return re.search(rb"^halvix_collection_timestamp_seconds (\S+)$", body, re.M).group(1)

        start = time.monotonic()
        bodies = [self.exporter.get("/metrics")[2] for _ in range(50)]
        elapsed = time.monotonic() - start
        readings = {reading(b) for b in bodies}
        # At most one reading per second (the default minimum interval) while 50 scrapes ran.
        self.assertLessEqual(len(readings), elapsed / 1.0 + 1, f"{len(readings)} in {elapsed:.2f} s")
        # Scrapes that share a reading get the very same text.
        for a, b in zip(bodies, bodies[1:]):
            if reading(a) == reading(b):
                self.assertEqual(a, b)

    def test_head_sends_the_length_and_no_body(self):
        status, headers, body = self.exporter.request("HEAD", "/metrics")
        self.assertEqual((status, body), (200, b""))
        self.assertGreater(int(headers["Content-Length"]), 1000)
        self.assertEqual(headers["Content-Type"], "text/plain; version=0.0.4; charset=utf-8")

    def test_a_request_line_of_one_mebibyte(self):
        before = resident_bytes(self.exporter.process.pid)
        with socket.create_connection(("127.0.0.1", self.exporter.port), timeout=10) as sock:
            line = b"GET /" + b"m" * (1 << 20) + b" HTTP/1.1\r\nHost: x\r\n\r\n"
            try:
                sock.sendall(line)
            except (BrokenPipeError, ConnectionResetError):
                pass  # refused while still sending
            answer = read_until_closed(sock, 10)
        self.assertIsNotNone(answer, "the connection stayed open")
        # Refused with an error status, or closed without one; never served.
        self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:80])
        if answer:
            self.assertRegex(answer[:12], rb"^HTTP/1\.1 4\d\d")
        self.assertLess(resident_bytes(self.exporter.process.pid) - before, 512 * 1024)
        self.assertEqual(self.exporter.get("/metrics")[0], 200)

    def test_a_request_that_trickles_in_is_cut_off(self):
        trickle = socket.create_connection(("127.0.0.1", self.exporter.port), timeout=10)
        silent = socket.create_connection(("127.0.0.1", self.exporter.port), timeout=10)
        request = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"  # 43 s at a byte a second
        closed = threading.Event()

        def send_slowly():
            try:
                for byte in request:
                    trickle.sendall(bytes([byte]))
                    if closed.wait(1):
                        return
            except OSError:
                pass  # cut off

        sender = threading.Thread(target=send_slowly)
        sender.start()
        try:
            # Others are served meanwhile.
            self.assertEqual(self.exporter.get("/metrics")[0], 200)
            # The request deadline is 5 s; the whole request would take 43.
            self.assertEqual(read_until_closed(silent, 10), b"")
            answer = read_until_closed(trickle, 5)
            self.assertIsNotNone(answer, "still open")
            self.assertFalse(answer.startswith(b"HTTP/1.1 200"), answer[:80])
        finally:
            closed.set()
            sender.join()
            trickle.close()
            silent.close()
        self.assertEqual(self.exporter.get("/metrics")[0], 200)

    def test_a_thousand_connections_at_once(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 1200:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))
        descriptors = self.exporter.open_descriptors()
        sockets = []
        try:
            for _ in range(1000):
                s = socket.socket()
                s.setblocking(False)
                error = s.connect_ex(("127.0.0.1", self.exporter.port))
                self.assertIn(error, (0, errno.EINPROGRESS))
                sockets.append(s)
            # All of them open and silent, for less than the request deadline: the exporter holds
            # at most its 64 (each with the watchdog's duplicate) and has closed the rest.
            time.sleep(1.5)
            self.assertLessEqual(self.exporter.open_descriptors(), descriptors + 2 * 64)

            pending = {s.fileno(): s for s in sockets}
            sent, answers = set(), {}
            poller = select.poll()
            for fd in pending:
                poller.register(fd, select.POLLOUT | select.POLLIN)
            deadline = time.monotonic() + 30
            while pending and time.monotonic() < deadline:
                for fd, events in poller.poll(500):
                    s = pending[fd]
                    try:
                        if fd not in sent and events & select.POLLOUT:
                            s.send(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                            sent.add(fd)
                            poller.modify(fd, select.POLLIN)
                            continue
                        chunk = s.recv(65536)
                    except BlockingIOError:
                        continue
                    except (ConnectionResetError, BrokenPipeError):
                        chunk = b""
                    if chunk:
                        answers[fd] = answers.get(fd, b"") + chunk
                    if not chunk or complete(answers[fd]):  # answered in full, or refused
                        poller.unregister(fd)
                        del pending[fd]
            self.assertEqual(len(pending), 0, "connections neither answered nor refused")
            # Each answer is the whole text; every other connection was closed without one.
            for answer in answers.values():
                head, _, body = answer.partition(b"\r\n\r\n")
                self.assertTrue(head.startswith(b"HTTP/1.1 200 "), head[:80])
                length = re.search(rb"\r\nContent-Length: (\d+)", head)
                self.assertEqual(int(length.group(1)), len(body))
            self.assertGreater(len(answers), 0)
            self.assertLess(len(answers), 1000, "nothing was refused")
        finally:
            for s in sockets:
                s.close()
        self.assertEqual(self.exporter.get("/metrics")[0], 200)
        # Every connection is released again.
        deadline = time.monotonic() + 10
        while self.exporter.open_descriptors() > descriptors and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertLessEqual(self.exporter.open_descriptors(), descriptors)


SCRAPE = b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"


class KeepAlive(OneExporter):
    """Scrapers keep their connections between scrapes; such a connection must neither lose its
    place while it waits nor keep anyone else out, nor escape the request deadline."""

    def connect(self, source="127.0.0.1"):
        return socket.create_connection(("127.0.0.1", self.exporter.port), timeout=10,
                                        source_address=(source, 0))

    def status(self, answer):
        match = re.match(rb"HTTP/1\.1 (\d+) ", answer or b"")
        return int(match.group(1)) if match else None

    @staticmethod
    def closed(sockets):
        """How many of the connections the server has closed, looking without waiting."""
        count = 0
        for sock in sockets:
            sock.setblocking(False)
            try:
                count += sock.recv(1) == b""
            except BlockingIOError:
                pass
            except ConnectionResetError:
                count += 1
            finally:
                sock.setblocking(True)
        return count

    def test_request_after_request_on_one_connection(self):
        landing = b"GET / HTTP/1.1\r\nHost: x\r\n\r\n"
        with self.connect() as sock:
            for request in [SCRAPE, b"HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n", landing,
                            SCRAPE]:
                sock.sendall(request)
                answer = read_answer(sock, 10, head_only=request.startswith(b"HEAD"))
                self.assertEqual(self.status(answer), 200, request)
                self.assertNotIn(b"Connection: close", answer)
            # Two requests sent at once get their two answers, in order.
            sock.sendall(SCRAPE + landing)
            answers = read_answers(sock, 10, count=2)
            self.assertEqual([self.status(a) for a in answers], [200, 200])
            self.assertIn(b"# HELP", answers[0])
            self.assertIn(b"text/html", answers[1])
            # Idle for longer than the request deadline and libmicrohttpd's idle limit, as a
            # scraper is between scrapes: the connection is still served.
            time.sleep(11)
            sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")
            self.assertEqual(self.status(read_answer(sock, 10)), 200)
            # Asked to close, it closes.
            self.assertEqual(read_until_closed(sock, 5), b"")

    def test_idle_kept_alive_connections_make_way(self):
        for label, sources in [("one address's places", ["127.0.3.1"] * 8),
                               ("every place", [f"127.0.4.{i // 8 + 1}" for i in range(64)])]:
            with self.subTest(label):
                held = [self.connect(source) for source in sources]
                try:
                    for sock in held:
                        sock.sendall(SCRAPE)
                        self.assertEqual(self.status(read_answer(sock, 10)), 200)
                    # Every place is held by an idle kept-alive connection, none closed yet.
                    time.sleep(0.2)
                    self.assertEqual(self.closed(held), 0)
                    # A new one is served: one of those that waited was closed to make room.
                    with self.connect(sources[0]) as newcomer:
                        newcomer.sendall(SCRAPE)
                        self.assertEqual(self.status(read_answer(newcomer, 10)), 200)
                    time.sleep(0.2)
                    self.assertGreaterEqual(self.closed(held), 1)
                finally:
                    for sock in held:
                        sock.close()

    def test_the_next_request_has_the_request_deadline(self):
        with self.connect() as sock:
            sock.sendall(SCRAPE)
            self.assertEqual(self.status(read_answer(sock, 10)), 200)
            time.sleep(0.2)
            self.assertEqual(self.closed([sock]), 0)  # kept alive
            # The next request begins and then trickles, a byte a second: cut off within the
            # 5 s deadline (and a margin), not allowed the keep-alive wait.
            sock.sendall(b"GET /metrics HTTP/1.1\r\n")
            start = time.monotonic()
            answer = None
            try:
                for byte in b"Host: 127.0.0.1\r\nX-Slow: " + b"y" * 20 + b"\r\n\r\n":
                    sock.sendall(bytes([byte]))
                    time.sleep(1)
                    if time.monotonic() - start > 12:
                        break
            except OSError:
                pass  # cut off
            answer = read_until_closed(sock, 5)
            self.assertIsNotNone(answer, "still open")
            self.assertLess(time.monotonic() - start, 15)
            self.assertNotEqual(self.status(answer), 200)
        self.assertEqual(self.exporter.get("/metrics")[0], 200)


class Floods(unittest.TestCase):
    """Clients that open connection after connection and send nothing on them. The loopback
    network answers on every 127.x.y.z, so each flood and each scrape comes from an address of
    its own."""

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 2048:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))

    @staticmethod
    def flood(port, source, per_second, stop):
        """Opens `per_second` silent connections a second from `source`, keeping the newest."""
        held = []
        try:
            while not stop.is_set():
                s = socket.socket()
                s.bind((source, 0))
                s.setblocking(False)
                s.connect_ex(("127.0.0.1", port))
                held.append(s)
                if len(held) > 100:
                    held.pop(0).close()
                stop.wait(1 / per_second)
        finally:
            for s in held:
                s.close()

    @staticmethod
    def scrape(port, source):
        """The status of one scrape from `source`; None when it was closed unanswered."""
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=5,
                                          source_address=(source, 0)) as sock:
                sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                answer = read_answer(sock, 5)
        except OSError:
            return None
        match = re.match(rb"HTTP/1\.1 (\d+) ", answer or b"")
        return int(match.group(1)) if match else None

    def test_silent_connections_leave_room_for_the_scrapes_of_others(self):
        # One address opening far more than the exporter holds; then more addresses than it has
        # room for from each, so that every place is taken.
        for label, sources, per_second in [
                ("one address", ["127.0.0.2"], 200),
                ("ten addresses", [f"127.0.1.{i}" for i in range(1, 11)], 40)]:
            with self.subTest(label), Exporter() as exporter:
                stop = threading.Event()
                floods = [threading.Thread(target=self.flood,
                                           args=(exporter.port, source, per_second, stop))
                          for source in sources]
                for flood in floods:
                    flood.start()
                try:
                    time.sleep(1.5)  # every place the floods can take is taken
                    statuses = []
                    for _ in range(20):
                        statuses.append(self.scrape(exporter.port, "127.0.0.1"))
                        time.sleep(0.1)
                    # A flooding address is served too, when it asks: its oldest silent
                    # connection makes way.
                    own = self.scrape(exporter.port, sources[0])
                finally:
                    stop.set()
                    for flood in floods:
                        flood.join()
                self.assertEqual(statuses, [200] * 20)
                self.assertEqual(own, 200)


class ReconnectFloods(unittest.TestCase):
    """Connections that send nothing and come back as soon as they are closed, more than the
    exporter holds: a scraper that sends its request a little after connecting, as one across a
    network does, must still be answered every time."""

    def test_a_scraper_across_a_network_is_answered_through_a_reconnect_flood(self):
        for label, sources in [("8 addresses x 8", [f"127.0.5.{i}" for i in range(1, 9)]),
                               ("9 addresses x 8, more than every place",
                                [f"127.0.6.{i}" for i in range(1, 10)])]:
            with self.subTest(label), Exporter() as exporter:
                with ReconnectFlood(exporter.port, sources, 8) as flood:
                    time.sleep(1.5)  # past the grace of the first ones
                    statuses = [exporter.distant_scrape(delay=0.05) for _ in range(15)]
                    reconnects = flood.reconnects
                self.assertEqual(statuses, [200] * 15, f"{reconnects} reconnects")
                self.assertEqual(exporter.get("/metrics")[0], 200)


class Crowds(unittest.TestCase):
    """More scrapers at once than the exporter holds connections for, each sending its request
    at once: every one is answered, or told to come back (503 with Retry-After); none is closed
    without an answer."""

    def setUp(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if soft < 2048:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, 4096), hard))

    def assert_answered_or_told_to_retry(self, answers):
        statuses = {}
        for answer in answers:
            self.assertTrue(answer, "closed unanswered" if answer == b"" else "no answer in time")
            status = status_of(answer)
            statuses[status] = statuses.get(status, 0) + 1
            head, _, body = answer.partition(b"\r\n\r\n")
            if status == 200:
                self.assertTrue(body.startswith(b"# HELP halvix_build_info "), body[:80])
            else:
                self.assertEqual(status, 503, head)
                retry = re.search(rb"\r\nRetry-After: (\d+)\r\n", head)
                self.assertIsNotNone(retry, head)
                self.assertGreaterEqual(int(retry.group(1)), 1)
                self.assertIn(b"\r\nConnection: close\r\n", head)
        return statuses

    def test_each_scraper_is_answered_or_told_to_retry(self):
        for label, sources in [
                ("50 from one address", ["127.0.10.1"] * 50),
                ("100 from ten addresses, more than every place",
                 [f"127.0.11.{1 + i % 10}" for i in range(100)])]:
            with self.subTest(label), Exporter() as exporter:
                for _ in range(3):  # again, while the last round's connections close
                    statuses = self.assert_answered_or_told_to_retry(
                        scrapes_at_once(exporter.port, sources))
                    self.assertGreater(statuses.get(200, 0), 0, statuses)
                # Crowding is no flood: each address is served at once afterwards.
                for source in sorted(set(sources)):
                    self.assertEqual(exporter.distant_scrape(source, delay=0), 200, source)


class Lifetime(unittest.TestCase):
    def test_the_first_scrape_reads_and_a_stop_ends_the_wait(self):
        for sig in (signal.SIGTERM, signal.SIGINT):
            exporter = Exporter(wait_for_sample=False)
            # Nothing to wait for: the first scrape reads the machine.
            status, _, _ = exporter.get("/metrics")
            self.assertEqual(status, 200)
            # A stop ends the wait for the next scrape at once.
            self.assertEqual(exporter.stop(sig, timeout=10), 0, sig)

    def test_an_address_in_use(self):
        with Exporter() as first:
            second = subprocess.run(
                [SAMPLE, "--listen", f"127.0.0.1:{first.port}"], capture_output=True, timeout=30)
            self.assertEqual(second.returncode, 1)
            self.assertEqual(second.stderr.decode(),
                             f"halvix-sample: cannot listen on 127.0.0.1:{first.port}: "
                             "Address already in use\n")
            self.assertEqual(first.get("/metrics")[0], 200)

    def test_descriptors_beyond_what_select_can_watch(self):
        """Started as a desktop session starts it, with a soft limit of 1,024 open files below
        the hard one, and with most of them taken (as the sampler's held files take them on a
        machine of many processes): it raises its limit, and serves connections on descriptors
        above 1,024, where select() cannot watch them."""
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        if hard < 1200:
            self.skipTest(f"a hard limit of {hard} open files leaves no room above 1,024")
        if soft < 1200:
            resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
        # Opened lowest first, they fill every gap: the exporter inherits 3 to 1,010 and has a
        # dozen descriptors below the soft limit left for loading its libraries.
        inherited = [os.open(os.devnull, os.O_RDONLY) for _ in range(1008)]
        clients = []
        try:
            session = lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard))
            with Exporter(pass_fds=range(3, max(inherited) + 1), preexec_fn=session) as exporter:
                with open(f"/proc/{exporter.process.pid}/limits") as limits:
                    row = next(line for line in limits if line.startswith("Max open files"))
                self.assertEqual(row.split()[3], str(hard))
                # Connections held open at once take the exporter's descriptors past 1,024; four
                # from each of ten loopback addresses, within what one address may hold.
                for i in range(40):
                    clients.append(socket.create_connection(
                        ("127.0.0.1", exporter.port), 10, (f"127.0.0.{2 + i // 4}", 0)))
                deadline = time.monotonic() + 10
                while max(exporter.sockets()) <= 1024 and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertGreater(max(exporter.sockets()), 1024)
                for client in clients:
                    client.sendall(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                    answer = read_answer(client, 10)
                    self.assertTrue(answer and answer.startswith(b"HTTP/1.1 200 "), answer[:80])
        finally:
            for client in clients:
                client.close()
            for fd in inherited:
                os.close(fd)

    def test_ipv6_loopback(self):
        try:
            with socket.socket(socket.AF_INET6) as probe:
                probe.bind(("::1", 0))
        except OSError:
            self.skipTest("no IPv6 loopback here")
        process = subprocess.Popen([SAMPLE, "--listen", "[::1]:0"],
                                   stdout=subprocess.PIPE)
        try:
            line = process.stdout.readline().decode()
            self.assertRegex(line, r"^halvix-sample: serving http://\[::1\]:\d+/metrics\n$")
            port = int(line.rsplit(":", 1)[1].split("/")[0])
            deadline = time.monotonic() + 30
            while True:
                with socket.create_connection(("::1", port), timeout=10) as sock:
                    sock.sendall(b"GET /metrics HTTP/1.1\r\nHost: [::1]\r\n\r\n")
                    answer = read_answer(sock, 10)
                if answer.startswith(b"HTTP/1.1 200") or time.monotonic() > deadline:
                    break
                time.sleep(0.05)
            self.assertTrue(answer.startswith(b"HTTP/1.1 200"), answer[:80])
            # IPv6 only: the IPv4 loopback is not served.
            with self.assertRaises(ConnectionRefusedError):
                socket.create_connection(("127.0.0.1", port), timeout=10).close()
        finally:
            process.send_signal(signal.SIGTERM)
            self.assertEqual(process.wait(timeout=10), 0)
            process.stdout.close()


if __name__ == "__main__":
    unittest.main()
