"""What ships beside the endpoint in res/prometheus/: the example configuration and the rules as
promtool checks and tests them, and the dashboard and the rules, which must name only metrics
the endpoint serves (read from a live scrape, so that a renamed metric shows here)."""

import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest

from exporter import FIXTURE_SAMPLE, Exporter
from sysfs_fixture import write_laptop_sys

SHIPPED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "res", "prometheus")

# PromQL's own words, and the series Prometheus makes of each scrape rather than the endpoint.
PROMQL_WORDS = {
    "sum", "avg", "min", "max", "count", "topk", "bottomk", "quantile", "stddev", "by", "without",
    "on", "ignoring", "group_left", "group_right", "and", "or", "unless", "offset", "bool",
    "rate", "irate", "increase", "delta", "deriv", "predict_linear", "avg_over_time",
    "max_over_time", "min_over_time", "sum_over_time", "count_over_time",
    "clamp_min", "clamp_max", "abs", "time", "timestamp", "histogram_quantile", "scalar", "vector",
    "changes",
}
SCRAPE_SERIES = {"up", "scrape_duration_seconds", "scrape_samples_scraped"}


def metric_names(expression):
    """The metric names an expression reads: what remains once strings, label matchers, ranges,
    grouping clauses, Grafana's variables, numbers and PromQL's words are taken out."""
    # Grafana's label_values(series, label): its second argument is a label.
    text = re.sub(r"label_values\((.*),\s*\w+\s*\)", r"\1", expression)
    text = re.sub(r'"(?:[^"\\]|\\.)*"', "", text)
    text = re.sub(r"\{[^}]*\}", " ", text)
    text = re.sub(r"\[[^\]]*\]", " ", text)
    text = re.sub(r"\b(by|without|on|ignoring|group_left|group_right)\s*\([^)]*\)", " ", text)
    text = re.sub(r"\$\{?\w+\}?", " ", text)
    text = re.sub(r"\b\d+(\.\d+)?(e\d+|ms|s|m|h|d|w|y)?\b", " ", text)  # numbers, durations
    tokens = re.findall(r"[A-Za-z_:][A-Za-z0-9_:]*", text)
    return {t for t in tokens if t not in PROMQL_WORDS}


def rule_expressions(text):
    """The expressions of a rules file as ours are written (`expr:` inline, or folded on the
    lines indented below it), and the names its recording rules record."""
    expressions, recorded = [], set()
    lines = text.splitlines()
    for at, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("- record:"):
            recorded.add(stripped.split(":", 1)[1].strip())
        if not stripped.startswith("expr:"):
            continue
        rest = stripped[len("expr:"):].strip()
        if rest not in (">", "|", ">-", "|-"):
            expressions.append(rest)
            continue
        indent = len(line) - len(line.lstrip())
        body = []
        for following in lines[at + 1:]:
            if following.strip() and len(following) - len(following.lstrip()) <= indent:
                break
            body.append(following.strip())
        expressions.append(" ".join(body))
    return expressions, recorded


def promtool(*args):
    result = subprocess.run(["promtool", *args], cwd=SHIPPED, capture_output=True, timeout=60)
    return result.returncode, (result.stdout + result.stderr).decode()


class Shipped(unittest.TestCase):
    def test_promtool_checks_and_tests_the_rules(self):
        for args in [("check", "rules", "halvix.rules.yml"),
                     ("check", "config", "prometheus.yml"),
                     ("test", "rules", "halvix.rules.test.yml")]:
            status, output = promtool(*args)
            self.assertEqual(status, 0, f"promtool {' '.join(args)}:\n{output}")
            self.assertNotIn("WARNING", output.upper().replace("0 WARNINGS", ""), output)

    def test_the_dashboard_names_only_served_metrics(self):
        with open(os.path.join(SHIPPED, "halvix-dashboard.json"), encoding="utf-8") as f:
            dashboard = json.load(f)
        # With processes, so that their families are among those served; and this machine's
        # /proc over a laptop's /sys, so that the sensors' and batteries' families are too
        # where this machine has none.
        with Exporter("--processes", "3") as exporter:
            status, _, body = exporter.get("/metrics")
        self.assertEqual(status, 200)
        served = set(re.findall(rb"^# TYPE (\S+) ", body, re.M))
        served = {name.decode() for name in served}
        self.assertIn("halvix_memory_total_bytes", served)
        served |= self.laptop_families()
        self.assertIn("halvix_hwmon_temp_celsius", served)

        expressions = [target["expr"] for panel in dashboard["panels"]
                       for target in panel["targets"]]
        expressions += [variable["query"]["query"] for variable in dashboard["templating"]["list"]
                        if variable["type"] == "query"]
        self.assertGreater(len(expressions), 0)
        for expression in expressions:
            names = metric_names(expression)
            self.assertTrue(names, f"no metric in {expression!r}")
            unknown = names - served - SCRAPE_SERIES
            self.assertEqual(unknown, set(), f"{expression!r} names what is not served")
        # The rules read only what is served or recorded: a misspelt name never fires.
        with open(os.path.join(SHIPPED, "halvix.rules.yml"), encoding="utf-8") as f:
            rules, recorded = rule_expressions(f.read())
        self.assertGreater(len(rules), 10)
        for expression in rules:
            unknown = metric_names(expression) - served - recorded - SCRAPE_SERIES
            self.assertEqual(unknown, set(), f"rule {expression!r} names what is not served")
        # Each panel once, with its place on the grid.
        ids = [panel["id"] for panel in dashboard["panels"]]
        self.assertEqual(len(ids), len(set(ids)))
        for panel in dashboard["panels"]:
            self.assertEqual(set(panel["gridPos"]), {"h", "w", "x", "y"}, panel["title"])

    def laptop_families(self):
        """The families an endpoint serves over the laptop's /sys, whose text promtool finds
        nothing wrong with."""
        folder = tempfile.mkdtemp(prefix="halvix-shipped-")
        try:
            write_laptop_sys(os.path.join(folder, "sys"))
            with Exporter("--proc-root", "/proc", "--sys-root", os.path.join(folder, "sys"),
                          program=FIXTURE_SAMPLE) as exporter:
                status, _, body = exporter.get("/metrics")
        finally:
            shutil.rmtree(folder)
        self.assertEqual(status, 200)
        for line in [b'halvix_hwmon_temp_celsius{chip="platform_coretemp_0",sensor="temp1"} 52',
                     b'halvix_hwmon_temp_crit_celsius{chip="acpitz",sensor="temp1"} 119',
                     b'halvix_thermal_zone_temp{type="TSKN",zone="2"} 36',
                     b'halvix_power_supply_energy_watthour{power_supply="BAT0"} 38']:
            self.assertIn(b"\n" + line + b"\n", body)
        check = subprocess.run(["promtool", "check", "metrics"], input=body,
                               capture_output=True, timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))
        return {name.decode() for name in re.findall(rb"^# TYPE (\S+) ", body, re.M)}

    def test_names_are_found_in_expressions(self):
        cases = [
            ('up{job=~"$job"}', {"up"}),
            ("sum by (instance) (rate(halvix_a_total{x=\"b c\"}[$__rate_interval]))",
             {"halvix_a_total"}),
            ("topk(10, halvix_b) - halvix_c offset 5m", {"halvix_b", "halvix_c"}),
            ('label_values(halvix_d{job=~"$job"}, instance)', {"halvix_d"}),
            ("1 - halvix_e / on (instance) group_left halvix_f", {"halvix_e", "halvix_f"}),
            ("changes(halvix_g{device!~\"veth.+\"}[2m]) > 2", {"halvix_g"}),
        ]
        for expression, names in cases:
            self.assertEqual(metric_names(expression), names, expression)
        rules = ("      - record: a:b:rate5m\n        expr: sum(rate(halvix_h_total[5m]))\n"
                 "      - alert: A\n        expr: >\n          halvix_i > 0\n"
                 "          or halvix_j\n        for: 2m\n")
        self.assertEqual(rule_expressions(rules),
                         (["sum(rate(halvix_h_total[5m]))", "halvix_i > 0 or halvix_j"],
                          {"a:b:rate5m"}))


if __name__ == "__main__":
    unittest.main()
