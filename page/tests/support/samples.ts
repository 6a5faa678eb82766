// Samples shaped as the native side writes them. Self-contained, like the fake bridge, so that
// the browser tests and the benchmark can build samples inside the page too.
import type { ProcessInfo, SystemMetrics } from "../../src/metrics";

export const GB = 1073741824;

export function makeSample(overrides: Partial<SystemMetrics> = {}): SystemMetrics {
  const ramTotal = overrides.ram_total ?? 16 * GB;
  const ramUsed = overrides.ram_used ?? 6 * GB;
  return {
    cpu_usage: 12.5,
    ram_total: ramTotal,
    ram_used: ramUsed,
    ram_free: ramTotal - ramUsed,
    disk_read_speed: 0,
    disk_write_speed: 0,
    net_rx_speed: 524288,
    net_tx_speed: 131072,
    all_processes: [],
    ...overrides,
  };
}

export function proc(
  pid: number,
  name: string,
  cpu = 0,
  memory = 0,
  startTime = 1000 + pid,
  ppid = 0,
): ProcessInfo {
  return { pid, name, cpu, memory, start_time: startTime, ppid };
}

/**
 * `count` processes whose figures move with `step`, as a machine's do from sample to sample: one
 * in `busyEvery` has a processor share that changes every sample, the others sit at 0; every
 * process's memory drifts a little; states and disk rates change too.
 */
export function manyProcesses(count: number, step: number, busyEvery = 4): ProcessInfo[] {
  const names = [
    "systemd",
    "Xorg",
    "firefox",
    "code",
    "pipewire",
    "gnome-shell",
    "kworker",
    "bash",
    "node",
    "python3",
  ];
  const list: ProcessInfo[] = [];
  for (let i = 0; i < count; i++) {
    const cpu = ((i * 7919 + step * 104729) % 6000) / 100;
    list.push({
      pid: 100 + i * 3,
      name: `${names[i % names.length]}-${i}`,
      cpu: i % busyEvery === 0 ? cpu : 0,
      memory: (i % 97) * 1048576 + step * 4096,
      start_time: 5000 + i,
      // A few run, some write to disk at rates that change every sample, and one in eight
      // belongs to another user, whose counters cannot be read.
      state: (i + step) % 40 === 0 ? "running" : "sleeping",
      threads: 1 + (i % 8),
      disk_speed: i % 8 === 7 ? null : i % 3 === 0 ? ((i * 31 + step * 17) % 4096) * 1024 : 0,
      // A tree of a few levels: each of the first processes starts six others; one in fifty has
      // a parent gone from the sample.
      ppid: i === 0 ? 0 : i % 50 === 0 ? 99 : 100 + Math.floor((i - 1) / 6) * 3,
      user: i % 8 === 7 ? "root" : "ada",
    });
  }
  return list;
}
