"""What the Windows check modules share: the failure that a check raises, and the keys of a
metrics record, of its process entries and of its graphics processors, in their order, and the
wait for a program's output."""

import time

RECORD_KEYS = ["cpu_usage", "ram_total", "ram_used", "ram_free", "disk_read_speed",
               "disk_write_speed", "net_rx_speed", "net_tx_speed", "all_processes",
               "cpu_usages", "cpu_speed", "thread_count", "uptime", "ram_committed", "ram_cached",
               "swap_total", "swap_used", "cpu_model", "cpu_logical", "cpu_sockets", "cpu_cores",
               "cpu_base_speed", "process_count", "sampled_at", "disks", "interfaces", "gpus",
               "sensors", "batteries", "mains_power", "filesystems"]
FILESYSTEM_KEYS = ["device", "mount_point", "type", "size", "used", "available", "read_only"]
GPU_KEYS = ["name", "load", "memory_used", "memory_total"]
BATTERY_KEYS = ["name", "charge", "state", "power", "time_to_empty", "time_to_full", "health",
                "cycle_count"]
PROCESS_KEYS = ["pid", "name", "cpu", "memory", "start_time", "state", "threads", "disk_speed", "ppid",
                "user"]


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_for_output(path, text, seconds):
    """Whether the file at `path` starts with `text` within `seconds`."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with open(path, "rb") as f:
            if f.read().startswith(text):
                return True
        time.sleep(0.1)
    return False
