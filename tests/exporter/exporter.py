"""halvix-sample --listen as the tests run it: a bare port 0, which must mean 127.0.0.1 and a
port that the system picks, stopped with SIGTERM at the end. Standard library only."""

import http.client
import os
import re
import select
import signal
import subprocess
import time

BUILD = os.environ.get("HALVIX_BUILD_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
SAMPLE = os.path.join(BUILD, "halvix-sample")
# The same program that reads fixture trees given as --proc-root and --sys-root; tests only.
FIXTURE_SAMPLE = os.path.join(BUILD, "halvix-sample-fixture-roots")
SERVING = re.compile(rb"^halvix-sample: serving http://127\.0\.0\.1:(\d+)/metrics\n$")


class Exporter:
    def __init__(self, *args, port=0, program=SAMPLE, wait_for_sample=True, **popen):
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
        self.port = int(match.group(1))
        if wait_for_sample:
            deadline = time.monotonic() + 30
            while self.get("/metrics")[0] != 200:
                if time.monotonic() > deadline:
                    raise AssertionError("no answer within 30 s")
                time.sleep(0.05)

    def request(self, method, path, timeout=10):
        """(status, headers, body) of one request on a fresh connection."""
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)
        try:
            connection.request(method, path)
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
