"""The window as a person meets it: it opens on the page, fills with live samples, greets the
user, and closing it ends the program."""

import ctypes
import os
import pwd
import re
import signal
import socket
import subprocess
import time
import unittest

from harness import BUILD_DIR, SHIPPED, DrivenApp, parse_bytes, pid_alive
from webdriver import Xvfb, wait_for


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


def dark_page_background():
    """The dark page background as the build took it from the style sheet (one source)."""
    with open(os.path.join(BUILD_DIR, "src/shell/generated/page_background.hpp")) as header:
        return int(re.search(r"kDarkPageBackground = 0x([0-9a-fA-F]{6})", header.read()).group(1), 16)


class XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("event", ctypes.c_ulong),
                ("window", ctypes.c_ulong), ("override_redirect", ctypes.c_int)]


class XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", XMapEvent), ("pad", ctypes.c_long * 24)]


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int),
                ("height", ctypes.c_int), ("rest", ctypes.c_long * 32)]


MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY = 1 << 19
Z_PIXMAP = 2


class X:
    """The few Xlib calls that watch a window being mapped and read its pixels at once: a
    screenshot tool started after the map would come too late for the first frame."""

    def __init__(self, display):
        lib = ctypes.CDLL("libX11.so.6")
        lib.XOpenDisplay.restype = ctypes.c_void_p
        lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        lib.XDefaultRootWindow.restype = ctypes.c_ulong
        lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        lib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        lib.XPending.argtypes = [ctypes.c_void_p]
        lib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(XEvent)]
        lib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        lib.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                             ctypes.POINTER(XWindowAttributes)]
        lib.XGetImage.restype = ctypes.c_void_p
        lib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                  ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        lib.XGetPixel.restype = ctypes.c_ulong
        lib.XGetPixel.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        lib.XDestroyImage.argtypes = [ctypes.c_void_p]
        lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.dpy = lib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError(f"cannot open {display}")
        lib.XSelectInput(self.dpy, lib.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY)
        lib.XSync(self.dpy, 0)

    def next_top_level_map(self, timeout):
        """The first window of at least 400 px mapped on the root, once mapped."""
        deadline = time.monotonic() + timeout
        event = XEvent()
        while time.monotonic() < deadline:
            if not self.lib.XPending(self.dpy):
                time.sleep(0.001)
                continue
            self.lib.XNextEvent(self.dpy, ctypes.byref(event))
            if event.type != MAP_NOTIFY or event.xmap.override_redirect:
                continue
            if self.size(event.xmap.window)[0] >= 400:
                return event.xmap.window
        raise AssertionError("no window was mapped")

    def size(self, window):
        attributes = XWindowAttributes()
        self.lib.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes))
        return attributes.width, attributes.height

    def pixels(self, window, points):
        """The 0xRRGGBB colour of each (x, y) of the window as the server holds it now."""
        width, height = self.size(window)
        image = self.lib.XGetImage(self.dpy, window, 0, 0, width, height, 0xFFFFFFFF, Z_PIXMAP)
        if not image:
            return None
        try:
            return [self.lib.XGetPixel(image, x, y) & 0xFFFFFF for x, y in points]
        finally:
            self.lib.XDestroyImage(image)

    def close(self):
        self.lib.XCloseDisplay(self.dpy)


class FirstFrame(unittest.TestCase):
    """The shipped window, started as a person starts it: nothing of the toolkit's own light
    background may show before the dark page has drawn."""

    def test_first_frames_after_the_map_are_the_page_background(self):
        xvfb = Xvfb()
        x = X(xvfb.display)
        env = dict(os.environ, DISPLAY=xvfb.display)
        env.pop("WAYLAND_DISPLAY", None)
        app = subprocess.Popen([SHIPPED], env=env, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, start_new_session=True)
        try:
            window = x.next_top_level_map(timeout=30)
            width, height = x.size(window)
            # Corners and empty stretches of the header and the footer: the page's background before
            # the page has drawn, and still so (its surface colour is the same in the dark theme) if
            # it has drawn within the 50 ms.
            points = [(3, 3), (width - 3, 3), (width * 3 // 4, 20), (3, height - 3),
                      (width - 3, height - 3), (width * 3 // 5, height - 10)]
            frames = []
            end = time.monotonic() + 0.05
            while time.monotonic() < end:
                frame = x.pixels(window, points)
                if frame is not None:
                    frames.append(frame)
            self.assertTrue(frames, "no frame read within 50 ms of the map")
            expected = dark_page_background()
            wrong = [f for f in frames if any(p != expected for p in f)]
            self.assertEqual(wrong, [], f"{len(wrong)} of {len(frames)} frames within 50 ms of the "
                             f"map were not #{expected:06x}: {['#%06x' % p for p in (wrong or [[]])[0]]}")
        finally:
            os.killpg(app.pid, signal.SIGTERM)
            app.wait(10)
            x.close()
            xvfb.stop()


if __name__ == "__main__":
    unittest.main()
