"""halvix-sample --listen as the tests run it: a bare port 0, which must mean 127.0.0.1 and a
port that the system picks, stopped with SIGTERM at the end. Standard library only."""

import base64
import http.client
import os
import re
import select
import signal
import ssl
import subprocess
import time
import unittest

BUILD = os.environ.get("HALVIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SAMPLE = os.path.join(BUILD, "halvix-sample")
# The same program that reads fixture trees given as --proc-root and --sys-root; tests only.
FIXTURE_SAMPLE = os.path.join(BUILD, "halvix-sample-fixture-roots")
SERVING = re.compile(rb"^halvix-sample: serving (https?)://127\.0\.0\.1:(\d+)/metrics\n$")


def basic_authorization(user, password):
    return "Basic " + base64.b64encode(f"{user}:{password}".encode()).decode()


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
        """The exit status after the signal."""
        if self.process.poll() is None:
            self.process.send_signal(sig)
        try:
            return self.process.wait(timeout=timeout)
        finally:
            if self.process.poll() is None:
                self.process.kill()
                self.process.wait()
            self.process.stdout.close()
            self.process.stderr.close()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.stop()


class OneExporter(unittest.TestCase):
    """Test cases that share one exporter, started with the defaults."""

    @classmethod
    def setUpClass(cls):
        cls.exporter = Exporter()

    @classmethod
    def tearDownClass(cls):
        cls.exporter.stop()
