#!/usr/bin/python3
"""The processor cost of a scrape that reads the machine against one that shares the reading of
another (within --min-interval), in one run of each of two halvix-sample --listen processes. The
cost is the whole process's processor time (every thread's /proc/PID/task/TID/schedstat, in
nanoseconds) over the scrapes.

Usage: bench/scrape_cost.py [BUILD_DIR] [--scrapes N] [--processes N]
Prints both costs and their ratio on the last line."""

import argparse
import http.client
import os
import re
import subprocess


def process_time(pid):
    """Processor nanoseconds of every thread of the process."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def scrape(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", "/metrics")
    response = connection.getresponse()
    body = response.read()
    connection.close()
    if response.status != 200:
        raise AssertionError(f"status {response.status}: {body[:200]!r}")
    return len(body)


def cost_per_scrape(build, min_interval, processes, scrapes):
    """(nanoseconds per scrape, bytes of the text)."""
    exporter = subprocess.Popen(
        [os.path.join(build, "halvix-sample"), "--listen", "127.0.0.1:0",
         "--min-interval", min_interval, "--processes", str(processes)],
        stdout=subprocess.PIPE)
    try:
        line = exporter.stdout.readline().decode()
        port = int(re.search(r":(\d+)/metrics$", line.strip()).group(1))
        size = scrape(port)  # the first reading, outside the measurement
        before = process_time(exporter.pid)
        for _ in range(scrapes):  # one connection each, as Prometheus does here
            size = scrape(port)
        after = process_time(exporter.pid)
    finally:
        exporter.terminate()
        exporter.wait()
    return (after - before) / scrapes, size


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--scrapes", type=int, default=1000)
    parser.add_argument("--processes", type=int, default=10)
    options = parser.parse_args()
    reading, size = cost_per_scrape(options.build, "0", options.processes, options.scrapes)
    shared, _ = cost_per_scrape(options.build, "3600s", options.processes, options.scrapes)
    print(f"{options.scrapes} scrapes of {size} bytes each way, --processes {options.processes}")
    print(f"reading the machine: {reading / 1000:.1f} us per scrape; "
          f"sharing a reading: {shared / 1000:.1f} us per scrape")
    print(f"shared/reading processor ratio: {shared / reading:.4f}")


if __name__ == "__main__":
    main()
