"""Ctrl+W and Ctrl+Q in the real window: the page asks the shell, through its checked window
commands, to close its own window, and the process ends as when the window is closed."""

import unittest

from harness import DrivenApp, pid_alive
from webdriver import WebDriverError, wait_for

CONTROL = "\ue009"


class CloseWithCtrlW(DrivenApp):
    key = "w"

    def test_the_shortcut_closes_the_window_and_ends_the_process(self):
        wait_for(lambda: self.footer_status(), timeout=15, what="a first sample")
        pid = self.app_pid()
        # A shortcut of the page as a whole: pressed anywhere, here on the theme toggle.
        toggle = self.session.find("header > button")
        try:
            toggle.send_keys(CONTROL + self.key + CONTROL)
        except WebDriverError as error:
            # The window may be gone before the driver has finished the key presses.
            self.assertIn("no such window", str(error))
        wait_for(lambda: not pid_alive(pid), timeout=10, what="the process to end")


class CloseWithCtrlQ(CloseWithCtrlW):
    key = "q"


if __name__ == "__main__":
    unittest.main()
