"""Every disk and network interface on the Resources view, as the real window shows them: a disk
entry's write rate rises while the test writes past the page cache, an interface entry's receive
rate while the test sends to it over a veth pair from a network namespace of its own."""

import os
import random
import re
import string
import subprocess
import sys
import unittest

from harness import BUILD_DIR, DrivenApp, ScratchWriter, parse_bytes
from webdriver import wait_for

MIB = 1024 * 1024

# Writes 64 MiB with O_DIRECT (to the disk itself, not the page cache) each time it reads a line.
DIRECT_WRITER = r"""
import mmap, os, sys
block = mmap.mmap(-1, 1024 * 1024)  # page-aligned, as O_DIRECT wants
block.write(b"x" * len(block))
for _ in sys.stdin:
    fd = os.open(sys.argv[1], os.O_WRONLY | os.O_CREAT | os.O_TRUNC | os.O_DIRECT)
    try:
        for _ in range(64):
            os.write(fd, block)
        os.fsync(fd)
    finally:
        os.close(fd)
    print("written", flush=True)
"""

# Sends about 20 MB/s of UDP to the host's end for `seconds`, from inside the namespace.
SENDER = r"""
import socket, sys, time
to, seconds = (sys.argv[1], 9), float(sys.argv[2])
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
payload = b"h" * 1400
end = time.monotonic() + seconds
while time.monotonic() < end:
    for _ in range(1500):
        s.sendto(payload, to)
    time.sleep(0.1)
"""

CARD = """
    return Object.fromEntries([...document.querySelectorAll('[data-testid=device-card] > div')]
      .map(row => [row.firstElementChild.textContent, row.lastElementChild.textContent]));"""

HOST_ADDRESS, NAMESPACE_ADDRESS = "10.231.77.1", "10.231.77.2"


def rate(text):
    """'32 MB/s' -> bytes per second; 0 for anything else."""
    return parse_bytes(text[:-2]) if text and text.endswith("/s") else 0


def disk_of(path):
    """The whole disk (or device-mapper volume, by its name) that holds `path`'s file system."""
    st = os.stat(path)
    device = os.path.realpath(f"/sys/dev/block/{os.major(st.st_dev)}:{os.minor(st.st_dev)}")
    if os.path.exists(os.path.join(device, "partition")):
        device = os.path.dirname(device)
    try:
        with open(os.path.join(device, "dm", "name")) as name:
            return name.read().strip()
    except OSError:
        return os.path.basename(device)


def run(*command):
    return subprocess.run(command, capture_output=True, text=True)


# The open form's chart as WebKit laid it out: each axis's labels, and whether each lies whole
# inside the drawing.
CHART = """
    const svg = document.querySelector('[data-testid="history-chart"] svg');
    if (!svg) return null;
    const own = svg.getBoundingClientRect();
    const axis = (role) => Array.from(svg.querySelectorAll(`[data-role="${role}"] text`), (t) => {
      const b = t.getBoundingClientRect();
      return [t.textContent, b.left >= own.left && b.right <= own.right && b.bottom <= own.bottom];
    });
    return {values: axis('y-ticks'), times: axis('x-ticks')};"""


class Devices(DrivenApp):
    @classmethod
    def setUpClass(cls):
        tag = "".join(random.choices(string.ascii_lowercase, k=6))
        cls.namespace, cls.host_end, cls.far_end = f"hvns{tag}", f"hv{tag}a", f"hv{tag}b"
        cls.network_refused = cls.make_veth_pair()
        cls.writer = ScratchWriter(DIRECT_WRITER)
        try:
            super().setUpClass()
        except BaseException:
            cls.remove_devices()
            raise

    @classmethod
    def make_veth_pair(cls):
        """Makes the pair, one end in a namespace of its own; the kernel's refusal, or None."""
        steps = [
            ["ip", "netns", "add", cls.namespace],
            ["ip", "link", "add", cls.host_end, "type", "veth", "peer", "name", cls.far_end],
            ["ip", "link", "set", cls.far_end, "netns", cls.namespace],
            ["ip", "addr", "add", f"{HOST_ADDRESS}/30", "dev", cls.host_end],
            ["ip", "link", "set", cls.host_end, "up"],
            ["ip", "netns", "exec", cls.namespace, "ip", "addr", "add", f"{NAMESPACE_ADDRESS}/30",
             "dev", cls.far_end],
            ["ip", "netns", "exec", cls.namespace, "ip", "link", "set", cls.far_end, "up"],
        ]
        for step in steps:
            done = run(*step)
            if done.returncode != 0:
                return f"{' '.join(step)}: {done.stderr.strip()}"
        return None

    @classmethod
    def remove_devices(cls):
        cls.writer.close()
        run("ip", "link", "delete", cls.host_end)  # takes its peer along
        run("ip", "netns", "delete", cls.namespace)

    @classmethod
    def tearDownClass(cls):
        super().tearDownClass()
        cls.remove_devices()

    def open_entry(self, key):
        """Opens the Resources form of the device `key` ("disk:vda") once the sidebar lists it."""
        wait_for(lambda: self.footer_status(), timeout=30, what="a first sample")
        self.click_tab("Resources")
        entry = wait_for(lambda: self.session.find_all(f'[data-testid="sidebar-{key}"]'),
                         timeout=20, what=f"the entry of {key}")[0]
        entry.click()
        wait_for(lambda: self.session.find_all(f'[data-testid="detail-{key}"]'), timeout=5,
                 what=f"the form of {key}")

    def card(self):
        return self.session.script(CARD) or {}

    def test_a_disk_entry_shows_its_write_rate_while_the_test_writes_past_the_cache(self):
        disk = disk_of(BUILD_DIR)
        self.open_entry(f"disk:{disk}")
        label = self.text("[data-testid^='detail-disk'] h2")
        self.assertRegex(label, rf"^Disk \d+ \({disk}\)$")
        self.assertIsNotNone(self.card().get("Capacity"))
        self.writer.write()
        # 64 MiB within one or two sampling intervals of about 2 s: at least 16 MiB/s in one.
        wait_for(lambda: rate(self.card().get("Write speed")) >= 16 * MIB, timeout=20,
                 what=f"the write rate of {disk}")
        self.assertEqual(self.broken_samples(), [])
        # Its chart: round values in one unit of the card's family, two minutes to now, all whole.
        chart = self.session.script(CHART)
        values = [text for text, _ in chart["values"]]
        units = {re.fullmatch(r"\d+(?:\.\d+)? (B|KB|MB|GB)/s", text).group(1) for text in values}
        self.assertEqual(len(units), 1, values)
        self.assertEqual([text for text, _ in chart["times"]], ["2 min", "1 min", "now"])
        self.assertEqual([text for text, whole in chart["values"] + chart["times"] if not whole], [])

    def test_an_interface_entry_shows_what_the_test_sends_over_its_veth_pair(self):
        if self.network_refused:
            self.skipTest(f"the kernel refused the veth pair: {self.network_refused}")
        key = f"interface:{self.host_end}"
        self.open_entry(key)
        self.assertEqual(self.text(f'[data-testid="detail-{key}"] h2'),
                         f"Virtual ({self.host_end})")
        wait_for(lambda: self.card().get("IPv4 address") == HOST_ADDRESS, timeout=10,
                 what="the host end's address")
        sender = subprocess.Popen(["ip", "netns", "exec", self.namespace, sys.executable, "-c",
                                   SENDER, HOST_ADDRESS, "12"])
        try:
            wait_for(lambda: rate(self.card().get("Receive")) >= 2 * MIB, timeout=20,
                     what=f"the receive rate of {self.host_end}")
            value = self.text(f'[data-testid="sidebar-{key}"] [data-testid=sidebar-value]')
            self.assertGreaterEqual(rate(value.split(" S: ")[0][3:]), 1 * MIB, value)
        finally:
            sender.kill()
            sender.wait()

    def test_screenshots_of_the_device_forms_in_both_themes(self):
        disk = disk_of(BUILD_DIR)
        self.open_entry(f"disk:{disk}")
        self.wait_for_sample()
        # No graphics processor here: the sidebar lists none, and there is no form to open.
        self.assertEqual(self.session.find_all("[data-testid^='sidebar-gpu']"), [])
        for theme in ("dark", "light"):
            dark = self.session.script("return document.documentElement.classList.contains('dark')")
            if dark != (theme == "dark"):
                self.session.find("header > button").click()
                wait_for(lambda: self.session.script(
                    "return document.documentElement.classList.contains('dark')") == (theme == "dark"),
                    timeout=5, what=f"the {theme} theme")
            self.session.script("return new Promise(r => setTimeout(r, 600))")  # fades end
            self.screenshot(f"resources-disk-{theme}")
            if not self.network_refused:
                self.session.find(f'[data-testid="sidebar-interface:{self.host_end}"]').click()
                self.session.script("return new Promise(r => setTimeout(r, 600))")
                self.screenshot(f"resources-interface-{theme}")
                self.session.find(f'[data-testid="sidebar-disk:{disk}"]').click()


if __name__ == "__main__":
    unittest.main()
