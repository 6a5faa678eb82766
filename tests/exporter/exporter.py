"""halvix-sample --listen as the tests run it: a bare port 0, which must mean 127.0.0.1 and a
port that the system picks, stopped with SIGTERM at the end. Standard library only."""

import base64
import http.client
import os
import re
import select
import signal
import socket
import ssl
import subprocess
import threading
import time
import unittest

BUILD = os.environ.get("HALVIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SAMPLE = os.path.join(BUILD, "halvix-sample")
# The same program that reads fixture trees given as --proc-root and --sys-root; tests only.
FIXTURE_SAMPLE = os.path.join(BUILD, "halvix-sample-fixture-roots")
SERVING = re.compile(rb"^halvix-sample: serving (https?)://127\.0\.0\.1:(\d+)/metrics\n$")


def basic_authorization(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


def split_answer(data, head_only=False):
    """The first whole response in the bytes (its head, and the body its length announces unless
    it answers a HEAD) and what follows it; None and the bytes while it is incomplete."""
    head, separator, rest = data.partition(b"\r\n\r\n")
    length = re.search(rb"\r\nContent-Length: (\d+)", head, re.I)
    if not separator or length is None:
        return None, data
    size = 0 if head_only else int(length.group(1))
    if len(rest) < size:
        return None, data
    return head + separator + rest[:size], rest[size:]


def status_of(answer):
    """The status code of a response's bytes; None for anything else."""
    match = re.match(rb"HTTP/1\.[01] (\d+) ", answer or b"")
    return int(match.group(1)) if match else None


def complete(answer):
    return split_answer(answer)[0] is not None


def read_answers(sock, seconds, count=1, head_only=False):
    """`count` whole responses in a list, or what the server sent before closing; None if it sent
    neither within the time. A kept-alive connection stays open after its responses."""
    sock.settimeout(seconds)
    data, answers = b"", []
    try:
        while len(answers) < count:
            answer, data = split_answer(data, head_only)
            if answer is not None:
                answers.append(answer)
                continue
            chunk = sock.recv(65536)
            if not chunk:
                return answers or data
            data += chunk
        return answers
    except ConnectionResetError:
        return answers or data
    except socket.timeout:
        return None


def read_answer(sock, seconds, head_only=False):
    """One whole response, or what the server sent before closing; None if neither came."""
    answers = read_answers(sock, seconds, 1, head_only)
    return answers[0] if isinstance(answers, list) else answers


def scrapes_at_once(port, sources, seconds=30):
    """What each client got, one from each address of `sources`, all connected at once and each
    sending one scrape as soon as its connection is open (and keeping it open after): its whole
    answer, b"" when it was closed without one, None when it had neither within the time."""
    sockets, answers = {}, {}
    poller = select.poll()
    try:
        for source in sources:
            sock = socket.socket()
            sock.bind((source, 0))
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", port))
            sockets[sock.fileno()] = sock
            answers[sock.fileno()] = None
            poller.register(sock, select.POLLOUT)
        pending, received = set(sockets), {fd: b"" for fd in sockets}
        deadline = time.monotonic() + seconds
        while pending and time.monotonic() < deadline:
            for fd, events in poller.poll(100):
                sock = sockets[fd]
                try:
                    if events & select.POLLOUT:
                        sock.send(b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
                        poller.modify(fd, select.POLLIN)
                        continue
                    chunk = sock.recv(65536)
                except BlockingIOError:
                    continue
                except (ConnectionResetError, BrokenPipeError, ConnectionRefusedError):
                    chunk = b""
                received[fd] += chunk
                answer, _ = split_answer(received[fd])
                if answer is not None or not chunk:  # answered in full, or closed
                    answers[fd] = answer or b""
                    poller.unregister(fd)
                    pending.discard(fd)
        return list(answers.values())
    finally:
        for sock in sockets.values():
            sock.close()


class Exporter:
    """`tls_ca`: the certificate that a TLS exporter's must verify against; `auth`: the user and
    password its requests send."""

    def __init__(self, *args, port=0, program=SAMPLE, wait_for_sample=True, tls_ca=None,
                 auth=None, **popen):
        self.tls_ca, self.auth = tls_ca, auth
        self.process = subprocess.Popen(
            [program, "--listen", str(port), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **popen)
        # poll, not select: a test may give this process descriptors above select()'s 1,024.
        waiting = select.poll()
        waiting.register(self.process.stdout, select.POLLIN)
        ready = waiting.poll(30_000)
        line = self.process.stdout.readline() if ready else b""
        match = SERVING.match(line)
        if not match:
            self.process.kill()
            raise AssertionError(f"no serving line, got {line!r}: {self.process.stderr.read()!r}")
        self.scheme = match.group(1).decode()
        if self.scheme != ("https" if tls_ca else "http"):
            self.process.kill()
            raise AssertionError(f"serving {self.scheme}")
        self.port = int(match.group(2))
        if wait_for_sample:
            deadline = time.monotonic() + 30
            while self.get("/metrics")[0] != 200:
                if time.monotonic() > deadline:
                    raise AssertionError("no answer within 30 s")
                time.sleep(0.05)

    def connection(self, timeout=10):
        if self.tls_ca:
            context = ssl.create_default_context(cafile=self.tls_ca)
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                               context=context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def request(self, method, path, timeout=10, headers=None):
        """(status, headers, body) of one request on a fresh connection."""
        connection = self.connection(timeout)
        headers = dict(headers or {})
        if self.auth:
            headers.setdefault("Authorization", basic_authorization(*self.auth))
        try:
            connection.request(method, path, headers=headers)
            response = connection.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            connection.close()

    def get(self, path):
        return self.request("GET", path)

    def distant_scrape(self, source="127.0.0.1", delay=0.05, timeout=5):
        """The status of a scrape from `source` that sends its request (and over TLS, its
        handshake) `delay` seconds after connecting, as a scraper across a network does; None
        when it was closed unanswered or not answered within `timeout`."""
        try:
            sock = socket.create_connection(("127.0.0.1", self.port), timeout=timeout,
                                            source_address=(source, 0))
        except OSError:
            return None
        try:
            time.sleep(delay)
            if self.tls_ca:
                context = ssl.create_default_context(cafile=self.tls_ca)
                sock = context.wrap_socket(sock, server_hostname="127.0.0.1")
            request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n"
            if self.auth:
                request += f"Authorization: {basic_authorization(*self.auth)}\r\n"
            sock.sendall((request + "\r\n").encode())
            answer = read_answer(sock, timeout)
        except (OSError, ssl.SSLError):
            return None
        finally:
            sock.close()
        return status_of(answer)

    def sockets(self):
        """The descriptors of its open sockets: the connections it holds, and its listener."""
        fds = f"/proc/{self.process.pid}/fd"
        found = []
        for fd in os.listdir(fds):
            try:
                if os.readlink(f"{fds}/{fd}").startswith("socket:"):
                    found.append(int(fd))
            except OSError:
                pass  # closed while listed
        return found

    def open_descriptors(self):
        """Its open sockets. The sampler's files of each process stay open between cycles and come
        and go with the machine's processes, so they are not counted."""
        return len(self.sockets())

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """The exit status after the signal; what it wrote to its standard error is kept in
        `stderr_text`."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            if not self.process.stderr.closed:
                self.stderr_text = self.process.stderr.read().decode(errors="replace")
            self.process.stdout.close()
            self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class ReconnectFlood:
    """`per_source` connections from each address of `sources` that never send a byte, each
    opened again as soon as the exporter closes it (or refuses it), on a thread of its own: from
    the start of the `with` block to its end, and for `seconds` at most."""

    def __init__(self, port, sources, per_source=8, seconds=30):
        self.port, self.sources, self.per_source, self.seconds = port, sources, per_source, seconds
        self.stop = threading.Event()
        self.reconnects = 0
        self.thread = threading.Thread(target=self.run)

    def run(self):
        poller, held = select.poll(), {}

        def connect(source):
            sock = socket.socket()
            sock.bind((source, 0))
            sock.setblocking(False)
            sock.connect_ex(("127.0.0.1", self.port))
            held[sock.fileno()] = (sock, source)
            poller.register(sock, select.POLLIN)

        try:
            for source in self.sources:
                for _ in range(self.per_source):
                    connect(source)
            deadline = time.monotonic() + self.seconds
            while not self.stop.is_set() and time.monotonic() < deadline:
                # It sends nothing, so anything to read is its end: the exporter closed it.
                for fd, _ in poller.poll(50):
                    sock, source = held.pop(fd)
                    poller.unregister(fd)
                    sock.close()
                    self.reconnects += 1
                    connect(source)
        finally:
            for sock, _ in held.values():
                sock.close()

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stop.set()
        self.thread.join()


class OneExporter(unittest.TestCase):
    """Test cases that share one exporter, started with the defaults."""

    @classmethod
    def setUpClass(cls):
        cls.exporter = Exporter()

    @classmethod
    def tearDownClass(cls):
        cls.exporter.stop()
