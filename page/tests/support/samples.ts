// Samples shaped as the native side writes them. Self-contained, like the fake bridge, so that
// the browser tests and the benchmark can build samples inside the page too.
import type {
  BatteryInfo,
  FilesystemInfo,
  ProcessInfo,
  SensorInfo,
  SystemMetrics,
} from "../../src/metrics";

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

export function sensor(
  chip: string,
  label: string,
  value: number | null,
  high: number | null = null,
  critical: number | null = null,
  kind: SensorInfo["kind"] = "temperature",
  device = "",
): SensorInfo {
  return { chip, device, label, kind, value, high, critical };
}

export function filesystem(
  mount_point: string,
  size: number,
  used: number,
  available: number,
  more: Partial<FilesystemInfo> = {},
): FilesystemInfo {
  return {
    device: `/dev/${mount_point === "/" ? "root" : mount_point.split("/").pop()}`,
    mount_point,
    type: "ext4",
    size,
    used,
    available,
    read_only: false,
    ...more,
  };
}

/**
 * A desktop: the processor's k10temp (Tctl at 68 with no limits, as the driver gives none), an
 * NVMe drive with all three limits, a graphics card whose junction reading failed (EIO), its fan
 * and its core voltage; no battery, the mains unknown; three filesystems, one nearly full and one
 * read-only.
 */
export const DESKTOP: Partial<SystemMetrics> = {
  sensors: [
    sensor("k10temp", "Tctl", 68.25, null, null, "temperature", "0000:00:18.3"),
    sensor("k10temp", "Tccd1", 61.5, null, null, "temperature", "0000:00:18.3"),
    sensor("nvme", "Composite", 84.85, 84.85, 89.85, "temperature", "nvme0"),
    sensor("nvme", "Sensor 1", 90.85, 84.85, 89.85, "temperature", "nvme0"),
    sensor("amdgpu", "edge", 52, 100, 105, "temperature", "0000:03:00.0"),
    sensor("amdgpu", "junction", null, 110, 115, "temperature", "0000:03:00.0"),
    sensor("amdgpu", "fan1", 1180, 3300, null, "fan", "0000:03:00.0"),
    sensor("amdgpu", "vddgfx", 0.806, null, null, "voltage", "0000:03:00.0"),
  ],
  batteries: [],
  mains_power: null,
  filesystems: [
    filesystem("/", 500 * GB, 120 * GB, 355 * GB, { device: "/dev/nvme0n1p2" }),
    filesystem("/home", 1800 * GB, 1700 * GB, 8 * GB, { device: "/dev/sda1", type: "xfs" }),
    filesystem("/boot/efi", 0.5 * GB, 0.1 * GB, 0.4 * GB, {
      device: "/dev/nvme0n1p1",
      type: "vfat",
      read_only: true,
    }),
  ],
};

const LAPTOP_BATTERY: BatteryInfo = {
  name: "BAT0",
  charge: 64,
  state: "discharging",
  power: 9.8,
  time_to_empty: 2 * 3600 + 5 * 60,
  time_to_full: null,
  health: 87.6,
  cycle_count: 412,
};

/**
 * A laptop on battery: coretemp's package and cores (limits 100 and 105), acpitz as well, a fan
 * with no limits, BAT0 discharging at 9.8 W, the AC adapter offline; one filesystem.
 */
export const LAPTOP: Partial<SystemMetrics> = {
  sensors: [
    sensor("coretemp", "Package id 0", 71, 100, 105, "temperature", "coretemp.0"),
    sensor("coretemp", "Core 0", 69, 100, 105, "temperature", "coretemp.0"),
    sensor("coretemp", "Core 1", 73, 100, 105, "temperature", "coretemp.0"),
    sensor("acpitz", "temp1", 78, null, 120),
    sensor("thinkpad", "fan1", 3120, null, null, "fan", "thinkpad_hwmon"),
  ],
  batteries: [LAPTOP_BATTERY],
  mains_power: false,
  filesystems: [filesystem("/", 250 * GB, 80 * GB, 157 * GB, { device: "/dev/nvme0n1p3" })],
};

/** The laptop charging with no rate: the draw and both times are unknown. */
export const LAPTOP_NO_RATE: Partial<SystemMetrics> = {
  ...LAPTOP,
  batteries: [
    { ...LAPTOP_BATTERY, state: "charging", power: null, time_to_empty: null, cycle_count: null },
  ],
  mains_power: true,
};
