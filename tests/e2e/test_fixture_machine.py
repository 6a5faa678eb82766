"""The Sensors, Battery and Filesystems entries of the real window over fixture machines
(halvix-fixture: /proc and /sys written from the fixture trees of tests/sysinfo, the filesystems'
space from a table): a laptop whose battery counts energy, another whose battery counts charge,
and a desktop with no battery. On this machine's own /sys (the driven window), the Sensors and
Battery entries are there exactly when the machine has such readings."""

import glob
import os
import unittest

from harness import FIXTURE, DrivenApp
from webdriver import wait_for

# Each table row of the open form as its cells' texts.
ROWS = """
    return [...document.querySelectorAll(arguments[0])].map(row =>
      [...row.querySelectorAll('th, td')].map(cell => cell.innerText.trim()));"""
# The battery card's label and value pairs.
FIGURES = """
    const card = document.querySelector('[data-testid=battery-figures]');
    if (!card) return null;
    return [...card.querySelectorAll('div.mt-2 > *')].map(row =>
      [row.firstElementChild.innerText.trim(), row.lastElementChild.innerText.trim()]);"""

# WebKitWebDriver's screenshot waits for a paint after it is asked for, and a form whose figures
# do not change (the fixture's filesystems) never paints again: for a second and a half the
# heading's red moves by one unit each frame, which no eye sees, so that frames keep coming.
REPAINT = """
    const heading = document.querySelector(`[data-testid="detail-${arguments[0]}"] h2`);
    const [r, g, b] = getComputedStyle(heading).color.match(/\\d+/g).map(Number);
    const end = performance.now() + 1500;
    let odd = false;
    const step = (now) => {
      odd = !odd;
      heading.style.transition = 'none';
      heading.style.color = now < end ? `rgb(${r ^ Number(odd)}, ${g}, ${b})` : '';
      if (now < end) requestAnimationFrame(step);
    };
    requestAnimationFrame(step);"""

LAPTOP_SENSORS = [
    ["temp1", "27.8 °C", "--", "119.0 °C"],              # acpitz, through its hwmon chip
    ["Package id 0", "52.0 °C", "100.0 °C", "100.0 °C"],  # coretemp
    ["Core 0", "49.0 °C", "100.0 °C", "100.0 °C"],
    ["fan1", "2900 RPM", "--", "--"],                    # the firmware's fan: no label or limits
    ["temp1", "--", "--", "--"],                         # iwlwifi, which answers EIO
    ["thermal_zone1", "53.0 °C", "--", "--"],            # zones that no chip lists
    ["thermal_zone2", "36.0 °C", "70.0 °C", "90.0 °C"],
]
FILESYSTEMS = [  # mount point, device and read-only mark, type, use
    ("/", "ext4", "63%"),
    ("/boot/efi", "vfat", "23%"),
    ("/home", "btrfs", "39%"),
    ("/media/u/STICK", "vfat", "95%"),
    ("/mnt/win", "fuseblk", "26%"),
]


class FixtureWindow(DrivenApp):
    program = FIXTURE

    def open_entry(self, key):
        """Opens the Resources entry `key` once the sidebar lists it; returns its form's text."""
        self.click_tab("Resources")
        entry = wait_for(lambda: self.session.find_all(f'[data-testid="sidebar-{key}"]'),
                         timeout=20, what=f"the sidebar entry {key}")[0]
        entry.click()
        wait_for(lambda: self.session.find_all(f'[data-testid="detail-{key}"]'), timeout=5,
                 what=f"the {key} form")
        return self.text(f'[data-testid="detail-{key}"]')

    def entries(self):
        """The Resources sidebar's entries, once a sample taken while the view shows has come
        (the view's first sample reads the filesystems)."""
        self.click_tab("Resources")
        wait_for(lambda: self.session.find_all('[data-testid="sidebar-cpu"]'), timeout=20,
                 what="the sidebar")
        self.wait_for_sample()
        return [key.removeprefix("sidebar-") for key in self.session.script(
            "return [...document.querySelectorAll('[data-testid^=sidebar-]')]"
            ".map(e => e.getAttribute('data-testid')).filter(k => k !== 'sidebar-value')")]

    def filesystem_rows(self):
        self.open_entry("filesystems")
        return self.session.script(ROWS, "[data-testid=filesystem-row]")

    def check_filesystems(self):
        rows = self.filesystem_rows()
        # The namespaces' nsfs, the snaps, the container's overlay, the bind mount, the portal
        # and the network share are none of them.
        self.assertEqual([(r[0].split("\n")[0], r[1], r[5]) for r in rows], FILESYSTEMS)
        read_only = [r[0].split("\n")[0] for r in rows if "read-only" in r[0].lower()]
        self.assertEqual(read_only, ["/media/u/STICK"])
        self.assertEqual(rows[0][2:5], ["476.8 GB", "286.1 GB", "166.9 GB"])


class Laptop(FixtureWindow):
    program_args = ("--machine", "laptop")

    def test_sensors_shows_every_reading_with_its_limits(self):
        self.open_entry("sensors")
        rows = self.session.script(ROWS, "[data-testid=reading-row]")
        self.assertEqual(rows, LAPTOP_SENSORS)

    def test_battery_shows_its_charge_and_the_time_left(self):
        form = self.open_entry("battery")
        self.assertIn("76%", form)
        figures = dict(wait_for(lambda: self.session.script(FIGURES), what="the battery card"))
        self.assertEqual(figures["Power source"], "Battery")
        self.assertEqual(figures["State"], "Discharging")
        self.assertEqual(figures["Time left"], "4 h 00 min")  # 38 Wh at 9.5 W
        self.assertEqual(figures["Draw"], "9.5 W")
        self.assertEqual(figures["Health"], "87.7%")  # 50 of 57 Wh
        self.assertEqual(figures["Cycles"], "112")

    def test_filesystems_lists_the_real_ones_once(self):
        self.check_filesystems()

    def test_screenshots_of_the_three_entries_in_both_themes_at_800_px_and_wide(self):
        self.entries()
        self.wait_for_sample()  # a second point in the charts
        try:
            for width, height, size in ((800, 600, "800"), (1400, 900, "wide")):
                self.session.call("POST", "/window/rect", {"width": width, "height": height})
                for theme in ("dark", "light"):
                    self.set_theme(theme)
                    for key in ("sensors", "battery", "filesystems"):
                        self.open_entry(key)
                        self.session.script("return new Promise(r => setTimeout(r, 600))")  # fades
                        self.session.script(REPAINT, key)
                        self.screenshot(f"fixture-{key}-{theme}-{size}")
        finally:
            self.session.call("POST", "/window/rect", {"width": 800, "height": 600})

    def set_theme(self, theme):
        dark = "return document.documentElement.classList.contains('dark')"
        if self.session.script(dark) != (theme == "dark"):
            self.session.find("header > button").click()
            wait_for(lambda: self.session.script(dark) == (theme == "dark"), timeout=5,
                     what=f"the {theme} theme")


class ChargingLaptop(FixtureWindow):
    program_args = ("--machine", "charging-laptop")

    def test_battery_in_charge_units_shows_the_time_to_full(self):
        self.open_entry("battery")
        figures = dict(wait_for(lambda: self.session.script(FIGURES), what="the battery card"))
        self.assertEqual(figures["Power source"], "Mains")
        self.assertEqual(figures["State"], "Charging")
        self.assertEqual(figures["Time left"], "2 h 00 min to full")  # 2 Ah to go at 1 A
        self.assertEqual(figures["Draw"], "12.0 W")           # 1 A at 12 V
        self.assertEqual(figures["Cycles"], "--")             # the driver's 0: not counted


class Desktop(FixtureWindow):
    program_args = ("--machine", "desktop")

    def test_sensors_and_filesystems_but_no_battery(self):
        self.assertEqual([e for e in self.entries() if e in ("sensors", "battery", "filesystems")],
                         ["sensors", "filesystems"])
        self.open_entry("sensors")
        labels = [row[0] for row in self.session.script(ROWS, "[data-testid=reading-row]")]
        for label in ("Tctl", "Tccd1", "Composite", "edge"):
            self.assertIn(label, labels)
        self.check_filesystems()


def own_readings():
    """Whether this machine's /sys has a sensor input, and a battery."""
    sensors = glob.glob("/sys/class/hwmon/*/*_input") + glob.glob("/sys/class/thermal/thermal_zone*/temp")
    battery = False
    for supply in glob.glob("/sys/class/power_supply/*"):
        try:
            with open(os.path.join(supply, "type")) as f:
                battery = battery or f.read().strip() == "Battery"
        except OSError:
            pass
    return bool(sensors), battery


class OwnMachine(FixtureWindow):
    program = DrivenApp.program  # the driven window, on this machine's /proc and /sys

    def test_sensors_and_battery_only_where_the_machine_has_them(self):
        has_sensors, has_battery = own_readings()
        entries = self.entries()
        self.assertEqual("sensors" in entries, has_sensors, entries)
        self.assertEqual("battery" in entries, has_battery, entries)


if __name__ == "__main__":
    unittest.main()
