"""The window as a person meets it: it opens on the page, fills with live samples, greets the
user, and closing it ends the program."""

import os
import pwd
import re
import socket
import time
import unittest

from harness import DrivenApp, parse_bytes, pid_alive
from webdriver import wait_for


class WindowAndSamples(DrivenApp):
    def test_window_main_opens_with_the_page(self):
        self.assertEqual(self.session.url, "halvix://localhost/index.html")
        # The page asks its own window what it is, through the real bridge.
        self.assertEqual(self.invoke("plugin:window|label")["payload"], "main")
        self.assertEqual(self.invoke("plugin:window|title")["payload"], "halvix")
        size = self.invoke("plugin:window|inner_size")["payload"]
        self.assertEqual((size["width"], size["height"]), (800, 600))
        self.assertEqual([t.text.strip() for t in self.session.find_all("header nav button")],
                         ["Dashboard", "Resources", "Processes"])

    def test_footer_shows_live_figures_that_change(self):
        status = wait_for(lambda: re.fullmatch(r"CPU: (\d+)%RAM: (.+)", self.footer_status()),
                          timeout=15, what="the footer's CPU and RAM figures")
        self.assertLessEqual(int(status.group(1)), 100)
        self.assertGreater(parse_bytes(status.group(2)), 0)
        first = self.footer_status()
        # Half a gigabyte held by this process moves the memory figure whatever else is quiet.
        ballast = bytearray(512 * 1024 * 1024)
        for i in range(0, len(ballast), 4096):
            ballast[i] = 1
        wait_for(lambda: self.footer_status() != first, timeout=20, what="the footer to change")
        self.assertRegex(self.footer_status(), r"^CPU: \d+%RAM: [\d.]+ (B|KB|MB|GB|TB)$")
        del ballast

    def test_dashboard_greets_the_user_and_names_the_host(self):
        login = pwd.getpwuid(os.getuid()).pw_name
        wait_for(lambda: self.text("[data-testid=welcome]") == f"Welcome, {login}",
                 timeout=10, what=f"the greeting for {login}")
        host_line = self.text("[data-testid=host-line]")
        hostname, _, system = host_line.partition(" \u2022 ")
        self.assertEqual(hostname, socket.gethostname())
        self.assertTrue(system, "the operating system follows the host")
        # The clock runs: hh:mm AM/PM.
        self.assertRegex(self.text("[data-testid=clock-time]"), r"^\d\d:\d\d [AP]M$")

    def test_every_sample_on_every_view_is_a_whole_record(self):
        """A listener of the event may rely on the record's first nine keys, the whole process
        list among them, on whichever view the page shows."""
        own = self.app_pid()
        for view in ("Dashboard", "Resources", "Processes", "Dashboard"):
            with self.subTest(view=view):
                self.click_tab(view)
                self.wait_for_sample()
                self.wait_for_sample()
                pids = self.session.script(
                    "return window.__e2eLatest.all_processes.map((p) => p.pid)")
                self.assertIn(own, pids, "the list is the machine's, halvix in it")
        self.assertEqual(self.broken_samples(), [])

    def test_unknown_command_is_refused_by_name(self):
        reply = self.invoke("no_such_command")
        self.assertEqual((reply["ok"], reply["error"]), (False, "Command no_such_command not found"))


class ClosingTheWindow(DrivenApp):
    def test_closing_the_window_ends_the_process(self):
        wait_for(lambda: self.footer_status(), timeout=15, what="a first sample")
        pid = self.app_pid()
        self.session.close_window()
        wait_for(lambda: not pid_alive(pid), timeout=10, what="the process to end")


if __name__ == "__main__":
    unittest.main()
