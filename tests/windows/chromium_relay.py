"""Debian's headless Chromium for the fake web view that hosts its page there
(fake_webview2/chromium_link.cpp): Chromium speaks the DevTools protocol on its debugging pipe
(NUL-terminated JSON on fds 3 and 4), and the fake, a Windows DLL under Wine, reaches it through a
loopback socket with one JSON message a line. Nothing here reads the messages: they go through as
they are, both ways.

Each connection gets a Chromium of its own, as each web view environment gets its own browser
process: when the check kills one (`kill_browser`), its connection closes, which the fake reports
as the browser process's exit, and the environment that halvix makes next connects again."""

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
        self.browsers = []  # (process, its end of the command pipe, of the answer pipe)

    def __enter__(self):
        self.profile = tempfile.mkdtemp(prefix="chromium-", dir=self.folder)
        self.errors = open(os.path.join(self.folder, "chromium-stderr.txt"), "wb")
        self.lock = threading.Lock()
        self.transcript = open(os.path.join(self.folder, "devtools.txt"), "wb")
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.port = self.listener.getsockname()[1]
        threading.Thread(target=self._serve, daemon=True).start()
        return self

    def _start_browser(self):
        # A profile of its own: a killed Chromium leaves its profile's lock behind.
        profile = tempfile.mkdtemp(dir=self.profile)
        to_chromium, commands = os.pipe()
        answers, from_chromium = os.pipe()
        # Chromium reads fd 3 and writes fd 4: the shell moves the pipe ends there before it
        # becomes Chromium (bash: the ends may have two-digit numbers, which dash refuses).
        process = subprocess.Popen(
            ["/bin/bash", "-c", f'exec "$0" "$@" 3<&{to_chromium} 4>&{from_chromium}', CHROMIUM,
             "--headless=new", "--remote-debugging-pipe", "--no-sandbox",
             "--disable-gpu", "--no-first-run", "--no-default-browser-check",
             "--disable-background-networking", "--disable-extensions", "--hide-scrollbars",
             f"--user-data-dir={profile}", "about:blank"],
            pass_fds=(to_chromium, from_chromium),
            stdout=subprocess.DEVNULL,
            stderr=self.errors)
        os.close(to_chromium)
        os.close(from_chromium)
        with self.lock:
            self.browsers.append((process, commands, answers))
        return commands, answers

    def kill_browser(self):
        """The latest Chromium ends at once, as a browser process that crashed or was killed."""
        with self.lock:
            process = self.browsers[-1][0]
        process.kill()
        process.wait()

    def _note(self, direction, message):
        """The start of each message, to the transcript beside Chromium's own error output."""
        with self.lock:
            if self.transcript.closed:
                return  # the check is over
            self.transcript.write(direction + message[:300].rstrip(b"\r\n") + b"\n")
            self.transcript.flush()

    def _serve(self):
        while True:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return  # closed: the check is over
            commands, answers = self._start_browser()
            threading.Thread(target=self._to_fake, args=(connection, answers), daemon=True).start()
            threading.Thread(target=self._to_chromium, args=(connection, commands),
                             daemon=True).start()

    def _to_chromium(self, connection, commands):
        try:
            with connection.makefile("rb") as lines:
                for line in lines:
                    self._note(b"> ", line)
                    os.write(commands, line.rstrip(b"\r\n") + b"\0")
        except (OSError, ValueError):
            pass  # Chromium or the fake ended first

    def _to_fake(self, connection, answers):
        pending = b""
        while True:
            try:
                chunk = os.read(answers, 1 << 16)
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
        # Chromium is gone (or the fake): the fake reads the end of its line as the browser
        # process's exit.
        try:
            connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass
        self._note(b"- ", b"the browser's line closed")

    def __exit__(self, *_):
        self.listener.close()
        with self.lock:
            browsers = list(self.browsers)
        for process, commands, answers in browsers:
            process.kill()
            process.wait()
            for fd in (commands, answers):
                os.close(fd)
        with self.lock:
            self.transcript.close()
        self.errors.close()
        shutil.rmtree(self.profile, ignore_errors=True)
