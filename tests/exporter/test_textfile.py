"""--textfile-directory on a live endpoint: the *.prom files that are well formed are served beside
the endpoint's own families, each file's mtime with them, and any file that is not (or names one
of ours, or lies outside the directory) is left out, the scrape error says so and the log says
why, once. promtool finds nothing wrong with the whole text."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

from exporter import Exporter

APT = ("# HELP apt_upgrades_pending Packages with an upgrade waiting.\n"
       "# TYPE apt_upgrades_pending gauge\n"
       'apt_upgrades_pending{arch="amd64",origin="Debian"} 3\n')
SMART = ('# HELP smartmon_device_active Whether the disk is active.\n'
         '# TYPE smartmon_device_active gauge\nsmartmon_device_active{disk="/dev/sda"} 1\n')


def value(body, series):
    match = re.search(rb"^" + re.escape(series.encode()) + rb" (\S+)$", body, re.M)
    return float(match.group(1)) if match else None


class TextfileDirectory(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="halvix-textfile-")
        self.dir = os.path.join(self.folder, "textfiles")
        os.mkdir(self.dir)
        self.outside = os.path.join(self.folder, "outside.prom")

    def tearDown(self):
        shutil.rmtree(self.folder, ignore_errors=True)

    def write(self, name, text):
        # As the timers write them: whole, then renamed into place.
        path = os.path.join(self.dir, name)
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.rename(path + ".tmp", path)

    def test_good_files_served_and_bad_ones_left_out(self):
        self.write("apt.prom", APT)
        self.write("ours.prom", SMART + "halvix_load1 99\n")
        self.write("half.prom", SMART.rstrip("\n"))
        with open(self.outside, "w") as f:
            f.write("secret_outside 1\n")
        os.symlink(self.outside, os.path.join(self.dir, "link.prom"))
        exporter = Exporter("--textfile-directory", self.dir, "--min-interval", "0")
        try:
            status, _, body = exporter.get("/metrics")
            self.assertEqual(status, 200)
            self.assertIn(APT.encode(), body)
            for left_out in (b"smartmon_device_active", b"secret_outside", b"halvix_load1 99"):
                self.assertNotIn(left_out, body)
            self.assertEqual(value(body, "halvix_textfile_scrape_error"), 1)
            mtime = os.stat(os.path.join(self.dir, "apt.prom")).st_mtime
            self.assertAlmostEqual(
                value(body, 'halvix_textfile_mtime_seconds{file="apt.prom"}'), mtime, places=3)
            # Only the files served have theirs.
            for left_out in ("ours.prom", "half.prom", "link.prom"):
                self.assertIsNone(
                    value(body, f'halvix_textfile_mtime_seconds{{file="{left_out}"}}'), left_out)
            check = subprocess.run(["promtool", "check", "metrics"], input=body,
                                   capture_output=True, timeout=30)
            self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))

            # Mended, they are served at the next scrape; the error is gone.
            self.write("ours.prom", SMART)
            os.remove(os.path.join(self.dir, "half.prom"))
            os.remove(os.path.join(self.dir, "link.prom"))
            status, _, body = exporter.get("/metrics")
            self.assertIn(SMART.encode(), body)
            self.assertEqual(value(body, "halvix_textfile_scrape_error"), 0)
        finally:
            self.assertEqual(exporter.stop(), 0)
        errors = exporter.stderr_text.splitlines()
        for name, why in [("ours.prom", "halvix_load1 is a metric of halvix's own"),
                          ("half.prom", "line 3: it does not end"),
                          ("link.prom", "a symbolic link, which is not followed")]:
            lines = [l for l in errors if l.startswith(f"halvix-sample: --textfile-directory "
                                                       f"{self.dir}/{name}: ")]
            self.assertEqual(len(lines), 1, errors)  # once, though scraped again and again
            self.assertIn(why, lines[0])


if __name__ == "__main__":
    unittest.main()
