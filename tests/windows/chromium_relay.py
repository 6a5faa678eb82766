"""Debian's headless Chromium for the fake web view that hosts its page there
(fake_webview2/chromium_link.cpp): Chromium speaks the DevTools protocol on its debugging pipe
(NUL-terminated JSON on fds 3 and 4), and the fake, a Windows DLL under Wine, reaches it through a
loopback socket with one JSON message a line. Nothing here reads the messages: they go through as
they are, both ways."""

import os
import shutil
import socket
import subprocess
import tempfile
import threading

CHROMIUM = "/usr/bin/chromium"


class ChromiumRelay:
    def __init__(self, folder):
        self.folder = folder

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=self.folder)
        self.errors = open(os.path.join(self.folder, "chromium-stderr.txt"), "wb")
        to_chromium, self.commands = os.pipe()
        self.answers, from_chromium = os.pipe()
        # Chromium reads fd 3 and writes fd 4: the shell moves the pipe ends there before it
        # becomes Chromium.
        self.process = subprocess.Popen(
            ["/bin/sh", "-c", f'exec "$0" "$@" 3<&{to_chromium} 4>&{from_chromium}', CHROMIUM,
             "--headless=new", "--remote-debugging-pipe", "--no-sandbox",
             "--disable-gpu", "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-extensions", "--hide-scrollbars",
             f"--user-data-dir={self.profile}", "about:blank"],
            pass_fds=(to_chromium, from_chromium),
            stdout=subprocess.DEVNULL,
            stderr=self.errors)
        os.close(to_chromium)
        os.close(from_chromium)
        self.lock = threading.Lock()
        self.transcript = open(os.path.join(self.folder, "devtools.txt"), "wb")
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()
        return self

    def _note(self, direction, message):
        """The start of each message, to the transcript beside Chromium's own error output."""
        with self.lock:
            self.transcript.write(direction + message[:300].rstrip(b"\r\n") + b"\n")
            self.transcript.flush()

    def _serve(self):
        try:
            connection, _ = self.listener.accept()
        except OSError:
            return  # closed before the fake came
        threading.Thread(target=self._to_fake, args=(connection,), daemon=True).start()
        try:
            with connection.makefile("rb") as lines:
                for line in lines:
                    self._note(b"> ", line)
                    os.write(self.commands, line.rstrip(b"\r\n") + b"\0")
        except (OSError, ValueError):
            pass  # Chromium or the fake ended first

    def _to_fake(self, connection):
        pending = b""
        while True:
            try:
                chunk = os.read(self.answers, 1 << 16)
            except OSError:
                break
            if not chunk:
                break
            pending += chunk
            *whole, pending = pending.split(b"\0")
            try:
                for message in whole:
                    self._note(b"< ", message)
                    connection.sendall(message + b"\n")
            except OSError:
                break

    def __exit__(self, *_):
        self.listener.close()
        self.process.kill()
        self.process.wait()
        for fd in (self.commands, self.answers):
            os.close(fd)
        self.transcript.close()
        self.errors.close()
        shutil.rmtree(self.profile, ignore_errors=True)
