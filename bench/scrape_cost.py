#!/usr/bin/python3
"""The processor cost of a scrape against the sampler's own cost per cycle, in one run of
halvix-sample --listen. The sampler (and the rendering of each sample's text) runs on the main
thread; scrapes are served by the HTTP server's thread: each one's processor time comes from its
own /proc/PID/task/TID/schedstat, in nanoseconds.

Usage: bench/scrape_cost.py [BUILD_DIR] [--scrapes N] [--processes N]
Prints both costs and their ratio on the last line."""

import argparse
import http.client
import os
import re
import subprocess
import time


def thread_times(pid):
    """{tid: processor nanoseconds} of every thread of the process."""
    times = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                times[int(tid)] = int(f.read().split()[0])
        except OSError:
            pass
    return times


def samples_taken(port):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    connection.request("GET", "/metrics")
    body = connection.getresponse().read().decode()
    connection.close()
    return int(re.search(r"^halvix_samples_total (\d+)$", body, re.M).group(1))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--scrapes", type=int, default=2000)
    parser.add_argument("--processes", type=int, default=10)
    parser.add_argument("--interval-ms", type=int, default=500)
    options = parser.parse_args()

    exporter = subprocess.Popen(
        [os.path.join(options.build, "halvix-sample"), "--listen", "127.0.0.1:0",
         "--interval-ms", str(options.interval_ms), "--processes", str(options.processes)],
        stdout=subprocess.PIPE)
    try:
        line = exporter.stdout.readline().decode()
        port = int(re.search(r":(\d+)/metrics$", line.strip()).group(1))
        while True:  # until the first sample
            try:
                samples_taken(port)
                break
            except (AttributeError, ConnectionError):
                time.sleep(0.05)

        pid = exporter.pid
        before, samples_before = thread_times(pid), samples_taken(port)
        size = 0
        for _ in range(options.scrapes):  # one connection each, as Prometheus does here
            connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
            connection.request("GET", "/metrics")
            size = len(connection.getresponse().read())
            connection.close()
        time.sleep(options.interval_ms / 1000 * 4)  # a few cycles more for the sampler's side
        after, samples_after = thread_times(pid), samples_taken(port)
    finally:
        exporter.terminate()
        exporter.wait()

    sampler_ns = after.get(pid, 0) - before.get(pid, 0)
    server_ns = sum(after[t] - before.get(t, 0) for t in after if t != pid)
    # The two scrapes that read samples_total count too.
    per_scrape = server_ns / (options.scrapes + 2)
    cycles = samples_after - samples_before
    per_cycle = sampler_ns / cycles
    print(f"{options.scrapes} scrapes of {size} bytes, {cycles} sampler cycles")
    print(f"server thread: {per_scrape / 1000:.1f} us per scrape; "
          f"sampler thread: {per_cycle / 1000:.1f} us per cycle (text rendering included)")
    print(f"scrape/sample-cycle processor ratio: {per_scrape / per_cycle:.4f}")


if __name__ == "__main__":
    main()
