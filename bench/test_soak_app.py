"""The soak's verdict over synthetic minute series (MB, one a minute from minute 1), judged as
`make soak-app` judges them: minutes 10 to 30, 8 MB an hour; and as the short run in `make test`
does: minutes 1 to 2, 1920 MB an hour."""

import unittest

from soak_app import trend, verdict

FLAT = [30.0] * 30
# The web process's collections: a 2-minute sawtooth between 52.1 and 56.0.
SAWTOOTH = [52.1 if minute % 2 else 56.0 for minute in range(30)]
# Minutes 1 to 30 of a real run's web process: a ramp of about 3.5 MB every 6 minutes, which
# ends near its top at minute 30 (its slope from minute 10 is +4.1 MB an hour).
REAL_WEB = [46.5, 49.8, 51.8, 52.9, 54.3, 55.4, 55.1, 53.1, 53.6, 54.4, 55.3, 56.0, 56.0, 53.2, 53.6,
            54.4, 55.3, 56.2, 55.9, 53.7, 54.4, 54.6, 55.5, 56.1, 56.8, 53.6, 54.9, 55.6, 56.6, 56.8]
# A slower one, climbing 4 MB over 8 minutes and dropping back.
SLOW_SAWTOOTH = [52.0 + 4 * (minute % 8) / 7 for minute in range(30)]
# 4.8 MB taken once in minute 11 and kept.
STEP = [30.9] * 10 + [35.7] * 20
# 1 MB every 5 minutes, without end.
LEAK = [30.0 + minute / 5 for minute in range(30)]
LEAK_ON_SAWTOOTH = [value + minute / 5 for minute, value in enumerate(SAWTOOTH)]
# 3.5 MB more for minutes 12 to 16 while the machine ran many more processes, then given back.
BUMP = [3.5 if 12 <= minute + 1 <= 16 else 0.0 for minute in range(30)]
FLAT_WITH_BUMP = [value + lift for value, lift in zip(FLAT, BUMP)]
LEAK_WITH_BUMP = [value + lift for value, lift in zip(LEAK, BUMP)]
# The first two minutes of a window: the web process still filling its caches.
SHORT_WARM_UP = [45.3, 52.4]
# Tens of MB a minute: what the short run is there to catch.
SHORT_GROSS_LEAK = [30.0, 70.0]


class Verdict(unittest.TestCase):
    def test_series(self):
        cases = [
            # name, UI minutes, web minutes, first fitted minute, limit, passes
            ("flat", FLAT, FLAT, 10, 8.0, True),
            ("sawtooth", FLAT, SAWTOOTH, 10, 8.0, True),
            ("slow sawtooth", FLAT, SLOW_SAWTOOTH, 10, 8.0, True),
            ("a real run's web ramp", FLAT, REAL_WEB, 10, 8.0, True),
            ("one step then flat", STEP, SAWTOOTH, 10, 8.0, True),
            ("steady leak in the UI", LEAK, SAWTOOTH, 10, 8.0, False),
            ("steady leak under the sawtooth", FLAT, LEAK_ON_SAWTOOTH, 10, 8.0, False),
            ("a bump of 5 minutes", FLAT_WITH_BUMP, SAWTOOTH, 10, 8.0, True),
            ("steady leak through a bump of 5 minutes", LEAK_WITH_BUMP, SAWTOOTH, 10, 8.0, False),
            ("short run, warm-up", FLAT[:2], SHORT_WARM_UP, 1, 1920.0, True),
            ("short run, gross leak", SHORT_GROSS_LEAK, SHORT_WARM_UP, 1, 1920.0, False),
        ]
        for name, ui, web, fit_from, limit, passes in cases:
            with self.subTest(name):
                _, passed = verdict({"UI": ui, "web": web}, fit_from, limit)
                self.assertEqual(passed, passes)

    def test_slope_and_range(self):
        cases = [
            # name, minutes 10..30 of, slope MB/h, range MB
            ("flat", FLAT, 0.0, 0.0),
            ("sawtooth", SAWTOOTH, 0.0, 3.9),
            ("steady leak", LEAK, 12.0, 4.0),
            ("leak under the sawtooth", LEAK_ON_SAWTOOTH, 12.0, 7.7),
            ("one step then flat", STEP, 0.0, 4.8),
            ("steady leak through a bump", LEAK_WITH_BUMP, 12.0, 4.7),
        ]
        for name, minutes, slope, span in cases:
            with self.subTest(name):
                got_slope, got_span = trend(minutes[9:])
                self.assertAlmostEqual(got_slope, slope, places=6)
                self.assertAlmostEqual(got_span, span, places=6)

    def test_one_minute_is_no_trend(self):
        with self.assertRaises(ValueError):
            trend([30.0])


if __name__ == "__main__":
    unittest.main()
