"""The endpoint across machines: gzip when asked, the landing page, and a web configuration file
for TLS and basic authentication, with a certificate made here at test time (never a committed
key) and bcrypt hashes made here too. A file the endpoint cannot honour keeps it from starting."""

import gzip
import multiprocessing
import os
import re
import shutil
import socket
import ssl
import stat
import subprocess
import tempfile
import threading
import time
import unittest
import urllib.error
import warnings

from exporter import (SAMPLE, Exporter, OneExporter, ReconnectFlood, basic_authorization,
                      read_answer, status_of)

with warnings.catch_warnings():
    warnings.simplefilter("ignore", DeprecationWarning)
    import crypt


def bcrypt(password, cost=4):
    return crypt.crypt(password, crypt.mksalt(crypt.METHOD_BLOWFISH, rounds=1 << cost))


def make_certificate(folder, name):
    """A self-signed certificate for 127.0.0.1 and its key, in `folder`."""
    cert, key = os.path.join(folder, name + ".crt"), os.path.join(folder, name + ".key")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "2", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", key,
                    "-out", cert], check=True, capture_output=True, timeout=60)
    return cert, key


def write(path, text, mode=0o600):
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)
    return path


class Folder(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="halvix-web-")
        cls.cert, cls.key = make_certificate(cls.folder, "server")
        cls.other_cert, _ = make_certificate(cls.folder, "other")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)


class Plain(OneExporter):
    def test_gzip_when_asked(self):
        for accept in ["gzip", "br;q=1.0, gzip;q=0.8, *;q=0.1"]:
            before = self.exporter.get("/metrics")[2]
            status, headers, body = self.exporter.request(
                "GET", "/metrics", headers={"Accept-Encoding": accept})
            after = self.exporter.get("/metrics")[2]
            self.assertEqual(status, 200)
            self.assertEqual(headers.get("Content-Encoding"), "gzip", accept)
            self.assertEqual(headers.get("Vary"), "Accept-Encoding")
            self.assertEqual(int(headers["Content-Length"]), len(body))
            self.assertLess(len(body), len(before) / 2)
            # The very text a plain scrape gets, from the sample before or after it.
            self.assertIn(gzip.decompress(body), (before, after))
        for accept in [None, "identity", "gzip;q=0", "deflate"]:
            status, headers, body = self.exporter.request(
                "GET", "/metrics", headers={"Accept-Encoding": accept} if accept else {})
            self.assertEqual(status, 200)
            self.assertNotIn("Content-Encoding", headers, accept)
            self.assertTrue(body.startswith(b"# HELP "), accept)

    def test_landing_page_links_the_metrics(self):
        status, headers, body = self.exporter.get("/")
        self.assertEqual(status, 200)
        self.assertEqual(headers["Content-Type"], "text/html; charset=utf-8")
        self.assertEqual(headers["Content-Security-Policy"], "default-src 'none'")
        self.assertIn(b'<a href="metrics">/metrics</a>', body)
        self.assertNotIn(b"<script", body.lower())


class Secured(Folder):
    """TLS and basic authentication together, as a machine scraped from another one has them."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.hash = bcrypt("correct horse")
        # Relative paths are from the file's folder.
        config = write(os.path.join(cls.folder, "web.yml"),
                       "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                       f"basic_auth_users:\n  prometheus: {cls.hash}\n  other: {bcrypt('x')}\n")
        cls.exporter = Exporter("--web-config", config, tls_ca=cls.cert,
                                auth=("prometheus", "correct horse"))

    @classmethod
    def tearDownClass(cls):
        status = cls.exporter.stop()
        super().tearDownClass()
        if status != 0:
            raise AssertionError(f"exit status {status}")

    def test_basic_authentication(self):
        cases = [
            ("right", basic_authorization("prometheus", "correct horse"), 200),
            ("right again, remembered", basic_authorization("prometheus", "correct horse"), 200),
            ("no credentials", None, 401),
            ("wrong password", basic_authorization("prometheus", "correct horsE"), 401),
            ("another user's password", basic_authorization("other", "correct horse"), 401),
            ("unknown user", basic_authorization("nobody", "correct horse"), 401),
            ("not basic", "Bearer correct horse", 401),
            ("malformed", "Basic !!!", 401),
        ]
        for label, authorization, expected in cases:
            for path in ["/metrics", "/", "/other"]:
                headers = {"Authorization": authorization} if authorization else {}
                connection = self.exporter.connection()
                try:
                    connection.request("GET", path, headers=headers)
                    response = connection.getresponse()
                    body = response.read()
                finally:
                    connection.close()
                want = 404 if expected == 200 and path == "/other" else expected
                self.assertEqual(response.status, want, f"{label} {path}")
                if want == 401:
                    self.assertEqual(response.getheader("WWW-Authenticate"),
                                     'Basic realm="halvix", charset="UTF-8"')
                    self.assertNotIn(b"# HELP", body)

    def test_tls(self):
        status, _, body = self.exporter.get("/metrics")
        self.assertEqual(status, 200)
        self.assertTrue(body.startswith(b"# HELP "))
        # A client that trusts another certificate refuses this one.
        context = ssl.create_default_context(cafile=self.other_cert)
        import http.client
        connection = http.client.HTTPSConnection("127.0.0.1", self.exporter.port, timeout=10,
                                                 context=context)
        with self.assertRaises(ssl.SSLCertVerificationError):
            connection.request("GET", "/metrics")
        connection.close()
        # Plain HTTP on the TLS port gets no metrics.
        connection = http.client.HTTPConnection("127.0.0.1", self.exporter.port, timeout=10)
        try:
            connection.request("GET", "/metrics", headers={
                "Authorization": basic_authorization("prometheus", "correct horse")})
            response = connection.getresponse()
            self.assertNotEqual(response.status, 200)
        except (OSError, http.client.HTTPException):
            pass  # closed unanswered
        finally:
            connection.close()
        self.assertEqual(self.exporter.get("/metrics")[0], 200)


def tls_connection(port, ca, source):
    sock = socket.create_connection(("127.0.0.1", port), timeout=10, source_address=(source, 0))
    return ssl.create_default_context(cafile=ca).wrap_socket(sock, server_hostname="127.0.0.1")


def request_with(authorization):
    return (b"GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " +
            authorization.encode() + b"\r\n\r\n")


def wrong_passwords(port, ca, source, connections, stop, counts):
    """`connections` kept-alive connections from `source` that send wrong passwords, request
    after request, until `stop`; the statuses they got are added up in `counts`. Each sends its
    next 20 ms after its answer: the flood is of bcrypt checks, not of requests that would keep
    the test's own processors busy."""
    wrong = request_with(basic_authorization("prometheus", "wrong horse"))
    got = {}

    def one():
        while not stop.is_set():
            try:
                with tls_connection(port, ca, source) as sock:
                    while not stop.is_set():
                        sock.sendall(wrong)
                        answer = read_answer(sock, 10)
                        status = status_of(answer)
                        if status == 429 and not re.search(rb"\r\nRetry-After: [1-9]\d*\r\n",
                                                           answer):
                            status = "429 without Retry-After"
                        got[status] = got.get(status, 0) + 1
                        if status is None:
                            break
                        stop.wait(0.02)
            except OSError:
                got["closed"] = got.get("closed", 0) + 1
                stop.wait(0.02)

    threads = [threading.Thread(target=one) for _ in range(connections)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    counts.put(got)


class Floods(Folder):
    """TLS, and a password at bcrypt's usual cost (10), under floods: a scraper whose password
    is remembered is answered every time, and at once."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.config = write(os.path.join(cls.folder, "floods.yml"),
                           "tls_server_config:\n  cert_file: server.crt\n  key_file: server.key\n"
                           "basic_auth_users:\n"
                           f"  prometheus: {bcrypt('correct horse', cost=10)}\n")

    def exporter(self):
        # Its first scrape has the password checked, and remembered.
        return Exporter("--web-config", self.config, tls_ca=self.cert,
                        auth=("prometheus", "correct horse"))

    def test_a_reconnect_flood_over_tls(self):
        with self.exporter() as exporter:
            sources = [f"127.0.7.{i}" for i in range(1, 9)]
            with ReconnectFlood(exporter.port, sources, 8) as flood:
                time.sleep(1.5)  # past the grace of the first ones
                statuses = [exporter.distant_scrape(delay=0.05) for _ in range(15)]
                reconnects = flood.reconnects
            self.assertEqual(statuses, [200] * 15, f"{reconnects} reconnects")

    def test_a_flood_of_wrong_passwords(self):
        # 64 connections from 8 addresses sending wrong passwords, in processes of their own: the
        # scraper's own process stays free.
        with self.exporter() as exporter:
            stop, counts = multiprocessing.Event(), multiprocessing.Queue()
            floods = [multiprocessing.Process(
                target=wrong_passwords,
                args=(exporter.port, self.cert, f"127.0.8.{i}", 8, stop, counts))
                for i in range(1, 9)]
            for flood in floods:
                flood.start()
            try:
                time.sleep(1)
                statuses = [exporter.distant_scrape(delay=0, timeout=2) for _ in range(15)]
            finally:
                stop.set()
                got = {}
                for _ in floods:
                    for status, count in counts.get(timeout=30).items():
                        got[status] = got.get(status, 0) + count
                for flood in floods:
                    flood.join(10)
            self.assertEqual(statuses, [200] * 15, got)
            # Refused, and past their budgets told to stop; never served.
            self.assertNotIn(200, got)
            self.assertNotIn("429 without Retry-After", got)
            self.assertGreater(got.get(401, 0), 0, got)
            self.assertGreater(got.get(429, 0), 0, got)

    def test_one_check_at_a_time_for_each_address(self):
        with self.exporter() as exporter:
            wrong = request_with(basic_authorization("prometheus", "wrong horse"))
            first, second = (tls_connection(exporter.port, self.cert, "127.0.9.1")
                             for _ in range(2))
            with first, second:
                # The second arrives while the first one's check runs (a bcrypt at cost 10).
                first.sendall(wrong)
                second.sendall(wrong)
                answers = sorted((read_answer(sock, 10) for sock in (first, second)),
                                 key=status_of)
            self.assertEqual([status_of(a) for a in answers], [401, 429])
            # Told when to come back: once the check that runs is done.
            self.assertIn(b"\r\nRetry-After: 1\r\n", answers[1])
            # Another address is checked meanwhile; a remembered password is served at once.
            with tls_connection(exporter.port, self.cert, "127.0.9.2") as other:
                other.sendall(wrong)
                self.assertEqual(status_of(read_answer(other, 10)), 401)
            self.assertEqual(exporter.distant_scrape("127.0.9.1", delay=0), 200)


class Refused(Folder):
    """Files the endpoint cannot honour as written: it does not start, and says why."""

    def start(self, config):
        return subprocess.run([SAMPLE, "--listen", "0", "--web-config", config],
                              capture_output=True, timeout=30)

    def test_refusals(self):
        hash_ = bcrypt("pw")
        folder = self.folder
        tls = "tls_server_config:\n  cert_file: {}\n  key_file: {}\n"
        cases = [
            ("a plain password", "basic_auth_users:\n  prometheus: hunter2\n", 0o600,
             "line 2: the password of user 'prometheus' is not a bcrypt hash"),
            ("world-writable", f"basic_auth_users:\n  prometheus: {hash_}\n", 0o666,
             "every user may write it"),
            ("malformed", "basic_auth_users: [prometheus]\n", 0o600,
             "line 1: not a 'key: value' line"),
            ("an unknown setting", "tls_server_config:\n  min_version: TLS13\n", 0o600,
             "line 2: unknown TLS setting 'min_version'"),
            ("a missing key file", tls.format("server.crt", "missing.key"), 0o600,
             "missing.key: No such file or directory"),
            ("a key that is not the certificate's", tls.format("other.crt", "server.key"), 0o600,
             "cannot serve TLS"),
            ("a certificate in place of the key", tls.format("server.crt", "server.crt"), 0o600,
             "cannot serve TLS"),
        ]
        for label, text, mode, reason in cases:
            with self.subTest(label):
                config = write(os.path.join(folder, "refused.yml"), text, mode)
                result = self.start(config)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertEqual(result.stdout, b"")  # it never served
                message = result.stderr.decode()
                self.assertTrue(message.startswith(f"halvix-sample: --web-config {config}"),
                                message)
                self.assertIn(reason, message)
                self.assertNotIn("hunter2", message)
                self.assertNotIn(hash_, message)
        # The file itself missing, or not a file.
        for config, reason in [(os.path.join(folder, "absent.yml"), "No such file or directory"),
                               (folder, "not a regular file")]:
            result = self.start(config)
            self.assertEqual(result.returncode, 1)
            self.assertIn(reason, result.stderr.decode())
        if os.geteuid() != 0:  # root reads any file
            config = write(os.path.join(folder, "unreadable.yml"), "", 0o000)
            result = self.start(config)
            self.assertEqual(result.returncode, 1)
            self.assertIn("Permission denied", result.stderr.decode())
        # Passwords without TLS: on loopback they stay on the machine; elsewhere they would cross
        # the network in the clear.
        users_only = write(os.path.join(folder, "users.yml"),
                           f"basic_auth_users:\n  prometheus: {hash_}\n")
        result = subprocess.run([SAMPLE, "--listen", "0.0.0.0:0", "--web-config", users_only],
                                capture_output=True, timeout=30)
        self.assertEqual(result.returncode, 1)
        self.assertIn("would let passwords cross the network in the clear on 0.0.0.0:0",
                      result.stderr.decode())
        with Exporter("--web-config", users_only, auth=("prometheus", "pw")) as exporter:
            self.assertEqual(exporter.get("/metrics")[0], 200)
            self.assertEqual(exporter.request("GET", "/metrics",
                                              headers={"Authorization": "Basic eDp5"})[0], 401)
        # A key file that every user may write is refused too.
        os.chmod(self.key, 0o666)
        try:
            result = self.start(write(os.path.join(folder, "refused.yml"),
                                      tls.format("server.crt", "server.key")))
            self.assertEqual(result.returncode, 1)
            self.assertIn("server.key: every user may write it", result.stderr.decode())
        finally:
            os.chmod(self.key, 0o600)


if __name__ == "__main__":
    unittest.main()
