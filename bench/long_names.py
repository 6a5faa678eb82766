#!/usr/bin/python3
"""What another user's processes with long names or long command lines cost halvix-sample: the
size of its records, its resident memory, its processor time and how late its samples come.

The loads (nobody's processes when this runs as root, else the caller's own):
  names     300 processes whose name fills the kernel's 15 bytes and goes on in a 131,000-byte
            argv[0], the longest argument the kernel takes
  cmdlines  about 470 new processes a second, each with a 1.5 MB command line and a name that
            fills the 15 bytes, each living a second (as many as the load's processors start)
  none      nothing more than the machine runs anyway, for comparison

halvix-sample prints a record a second on --sampler-cpus, the load runs on --load-cpus.

Usage: bench/long_names.py [BUILD_DIR] [--load names|cmdlines] [--seconds N]
       [--sample PATH] [--sampler-cpus LIST] [--load-cpus LIST]"""

import argparse
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import threading
import time

NOBODY = 65534
NAME = "a" * 15  # what the kernel keeps of the program's file name


def start_load(kind, folder, cpus):
    """A process group of the load's processes: the group's id, and a pipe on which it tells how
    many it has started, a line at a time."""
    program = os.path.join(folder, NAME + "-program")
    os.symlink("/bin/sleep" if kind == "names" else "/bin/sh", program)
    counts, tell = os.pipe()
    pid = os.fork()
    if pid != 0:
        os.close(tell)
        return pid, counts
    try:
        os.close(counts)
        os.setpgid(0, 0)
        os.sched_setaffinity(0, cpus)
        if os.geteuid() == 0:
            os.setgid(NOBODY)
            os.setuid(NOBODY)
        signal.signal(signal.SIGCHLD, signal.SIG_IGN)  # ended ones are collected at once
        if kind == "none":
            signal.pause()
        if kind == "names":
            argv = [NAME + "b" * (131000 - len(NAME)), "3600"]
            for _ in range(300):
                os.posix_spawn(program, argv, {})
            os.write(tell, b"300\n")
            signal.pause()
        # The command line: the shell's own arguments, then 15 of 100,000 bytes for $0, $1 ...
        argv = [os.fsencode(NAME + "-cmdline"), b"-c", b"sleep 1"] + [b"x" * 100000] * 15
        started = time.monotonic()
        spawned = 0
        while True:
            if spawned < (time.monotonic() - started) * 470:
                os.posix_spawn(program, argv, {})
                spawned += 1
                if spawned % 100 == 0:
                    os.write(tell, b"%d %f\n" % (spawned, time.monotonic() - started))
            else:
                time.sleep(0.0005)
    finally:
        os._exit(0)


def process_figures(pid):
    """(processor seconds, peak resident bytes) of a running process."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])
    peak = 0
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1]) * 1024
    return ticks / os.sysconf("SC_CLK_TCK"), peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build", nargs="?", default="build")
    parser.add_argument("--sample", help="the halvix-sample to measure (default: BUILD_DIR's)")
    parser.add_argument("--load", choices=["names", "cmdlines", "none"], default="names")
    parser.add_argument("--seconds", type=float, default=21)
    parser.add_argument("--sampler-cpus", default="2")
    parser.add_argument("--load-cpus", default="3")
    options = parser.parse_args()
    sample = options.sample or os.path.join(options.build, "halvix-sample")
    load_cpus = {int(c) for c in options.load_cpus.split(",")}

    folder = tempfile.mkdtemp(prefix="halvix-long-names-")
    os.chmod(folder, 0o755)
    group, counts = start_load(options.load, folder, load_cpus)
    sampler = None
    try:
        time.sleep(2)  # the load is in place
        sampler = subprocess.Popen(
            ["taskset", "-c", options.sampler_cpus, sample, "--count", "0", "--interval-ms",
             "1000"], stdout=subprocess.PIPE)
        sizes, stamps, last = [], [], [b"{}"]

        # Read as fast as they come, so that a slow reader never holds the sampler back: the time
        # of each record from its text, the whole of the last one only at the end.
        def read_records():
            for line in sampler.stdout:
                sizes.append(len(line))
                stamps.append(int(re.search(rb'"sampled_at":(\d+)', line).group(1)))
                last[0] = line

        reader = threading.Thread(target=read_records, daemon=True)
        reader.start()
        time.sleep(options.seconds)
        cpu, peak = process_figures(sampler.pid)
    finally:
        if sampler:
            sampler.terminate()
            sampler.wait()
        os.killpg(group, signal.SIGKILL)
        os.waitpid(group, 0)
        shutil.rmtree(folder)
        told = b""
        while chunk := os.read(counts, 65536):
            told += chunk
        os.close(counts)

    gaps = [(b - a) / 1000 for a, b in zip(stamps, stamps[1:])]
    longest = max((len(p["name"].encode()) for p in json.loads(last[0]).get("all_processes", [])),
                  default=0)
    started = told.split(b"\n")[-2].split() if told.count(b"\n") else [b"0"]
    rate = f", {int(started[0]) / float(started[1]):.0f} new a second" if len(started) > 1 else ""
    print(f"load {options.load} ({int(started[0])} processes started{rate}), "
          f"{options.seconds:g} s, sampler {sample}")
    print(f"records {len(sizes)}, largest {max(sizes) / 1e6:.3f} MB, "
          f"mean {sum(sizes) / len(sizes) / 1e6:.3f} MB, longest name {longest} bytes")
    print(f"processor {cpu:.2f} s in {options.seconds:g} s ({100 * cpu / options.seconds:.1f} % "
          f"of a core), peak resident {peak / 2**20:.1f} MiB")
    if gaps:
        print(f"interval mean {sum(gaps) / len(gaps):.2f} s, longest {max(gaps):.2f} s")


if __name__ == "__main__":
    main()
