// The sample that the native side pushes, and how the page takes it into its latest state.

export type ProcessState = "running" | "sleeping" | "disk_wait" | "idle" | "stopped" | "zombie";

export interface ProcessInfo {
  pid: number;
  name: string;
  cpu: number;
  memory: number;
  /** With `pid`, names one process: a recycled pid comes with another start time. */
  start_time: number;
  /** Absent from older samples; unknown words read as absent. */
  state?: ProcessState | string;
  threads?: number;
  /** Bytes read + written per second; null when the process's counters cannot be read. */
  disk_speed?: number | null;
  /** The parent's pid; 0 for none (absent from older samples). */
  ppid?: number;
  /** The owner's user name; empty where the system does not tell. */
  user?: string;
}

export interface DiskInfo {
  name: string;
  model?: string | null;
  /** Bytes per second. */
  read_speed: number;
  write_speed: number;
  /** Percent of the interval with I/O in flight. */
  busy?: number | null;
  /** Bytes. */
  capacity?: number | null;
}

export type InterfaceKind = "wired" | "wireless" | "virtual" | "tunnel";

export interface InterfaceInfo {
  name: string;
  /** Unknown words read as "virtual". */
  kind?: InterfaceKind | string;
  /** Bytes per second. */
  rx_speed: number;
  tx_speed: number;
  ipv4?: string | null;
  ipv6?: string | null;
  /** Bits per second. */
  link_speed?: number | null;
}

export interface GpuInfo {
  name: string;
  /** Percent. */
  load?: number | null;
  memory_used?: number | null;
  memory_total?: number | null;
}

/** One `metrics-update` payload; any field may be missing or null in what arrives. */
export interface SystemMetrics {
  cpu_usage: number | null;
  ram_total: number;
  ram_used: number;
  ram_free: number;
  disk_read_speed: number;
  disk_write_speed: number;
  net_rx_speed: number;
  net_tx_speed: number;
  /** Always a list in a `metrics-update`; null in the records of a `metrics-history`. */
  all_processes: ProcessInfo[] | null;
  // Figures after the nine above; null where the machine does not expose one, absent from
  // older samples.
  cpu_usages?: (number | null)[] | null;
  /** Hz, mean current frequency; measured only while the Resources view is shown. */
  cpu_speed?: number | null;
  thread_count?: number | null;
  /** Seconds since the machine started. */
  uptime?: number | null;
  ram_committed?: number | null;
  ram_cached?: number | null;
  swap_total?: number | null;
  swap_used?: number | null;
  cpu_model?: string | null;
  cpu_logical?: number | null;
  cpu_sockets?: number | null;
  cpu_cores?: number | null;
  /** Hz */
  cpu_base_speed?: number | null;
  /** Sent also when the list is not; null while the page is hidden. */
  process_count?: number | null;
  /** When the sample was taken, in ms since 1970; a hidden page gets its samples once shown. */
  sampled_at?: number | null;
  /** Every whole disk, every interface but loopback, every graphics processor; absent from older samples. */
  disks?: DiskInfo[] | null;
  interfaces?: InterfaceInfo[] | null;
  gpus?: GpuInfo[] | null;
}

export interface HistoryPoint {
  time: string;
  value: number;
}

export type DeviceType = "disk" | "interface" | "gpu";

/**
 * One device's entry and its history. A device that a sample no longer lists keeps its last
 * figures and loses its oldest point with each sample, until its history has scrolled out.
 */
export interface DeviceHistory {
  /** Its type and name: "disk:nvme0n1". */
  key: string;
  type: DeviceType;
  /** Its place among the devices of its type, counted from 0 in the order they appeared. */
  index: number;
  /** The latest entry that listed it. */
  latest: DiskInfo | InterfaceInfo | GpuInfo;
  connected: boolean;
  /** At most 60 points each, oldest first: read and written, received and sent, or the load alone. */
  first: HistoryPoint[];
  second: HistoryPoint[];
}

export interface MetricsState {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
  /** One list of at most 60 usages (percent) per logical processor, oldest first. */
  processorHistories: number[][];
  /** Disks, then interfaces, then graphics processors, each in the order they appeared. */
  devices: DeviceHistory[];
}

export const HISTORY_LENGTH = 60;
export const BYTES_PER_GB = 1073741824;

export const initialMetricsState: MetricsState = {
  metrics: null,
  cpuHistory: [],
  ramHistory: [],
  processorHistories: [],
  devices: [],
};

type NumberKey = {
  [K in keyof SystemMetrics]-?: number extends NonNullable<SystemMetrics[K]> ? K : never;
}[keyof SystemMetrics];

/** A finite number, or null for anything else (null, a missing field, NaN, text). */
export function finiteOrNull(value: unknown): number | null {
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** A finite number, or 0. */
export function finite(value: unknown): number {
  return finiteOrNull(value) ?? 0;
}

/** A numeric field of a sample, 0 when the sample or the field is missing, null or not finite. */
export function numberField(metrics: SystemMetrics | null | undefined, key: NumberKey): number {
  return optionalNumber(metrics, key) ?? 0;
}

/** A numeric field of a sample, or null when the sample or the field is missing, null or not finite. */
export function optionalNumber(
  metrics: SystemMetrics | null | undefined,
  key: NumberKey,
): number | null {
  return finiteOrNull(metrics?.[key]);
}

/** Each logical processor's usage in a sample; a value that is not a finite number reads as 0. */
export function processorUsages(metrics: SystemMetrics | null | undefined): number[] {
  const list = metrics?.cpu_usages;
  if (!Array.isArray(list)) return [];
  return list.map(finite);
}

export function processList(metrics: SystemMetrics | null | undefined): ProcessInfo[] {
  const list = metrics?.all_processes;
  return Array.isArray(list) ? list : EMPTY_PROCESSES;
}
const EMPTY_PROCESSES: ProcessInfo[] = [];

function appendCapped<T>(list: T[], point: T): T[] {
  const next =
    list.length >= HISTORY_LENGTH ? list.slice(list.length - HISTORY_LENGTH + 1) : list.slice();
  next.push(point);
  return next;
}

/**
 * Takes in one sample: it replaces the last one and adds one point, stamped `time`, to each history.
 * A sample without a process list (one taken while the page was hidden) keeps the last list there
 * is, so that the table shown again holds its rows until the next whole sample, which follows at
 * once.
 */
export function intakeSample(
  state: MetricsState,
  sample: SystemMetrics,
  time: string,
): MetricsState {
  const kept = state.metrics?.all_processes;
  return {
    metrics:
      sample.all_processes == null && Array.isArray(kept)
        ? { ...sample, all_processes: kept }
        : sample,
    cpuHistory: appendCapped(state.cpuHistory, { time, value: numberField(sample, "cpu_usage") }),
    ramHistory: appendCapped(state.ramHistory, {
      time,
      value: numberField(sample, "ram_used") / BYTES_PER_GB,
    }),
    processorHistories: appendProcessors(state.processorHistories, processorUsages(sample)),
    devices: appendDevices(state.devices, sample, time),
  };
}

const BYTES_PER_KB = 1024;
const BYTES_PER_MB = 1048576;

function listOf<T extends { name: string }>(list: unknown): T[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (e): e is T => e !== null && typeof e === "object" && typeof e.name === "string",
  );
}

const DEVICE_TYPES: DeviceType[] = ["disk", "interface", "gpu"];

/**
 * A rate in `unit` bytes, to the one decimal that the chart's tooltip shows: the scale's top label
 * carries the decimals of the largest value, and more of them would not fit beside the plot.
 */
function scaled(bytes: unknown, unit: number): number {
  return Math.round((finite(bytes) / unit) * 10) / 10;
}

/** What each device type draws: disks in MB/s, interfaces in KB/s, a load in percent. */
function devicePoints(
  type: DeviceType,
  entry: DiskInfo | InterfaceInfo | GpuInfo,
): [number | null, number | null] {
  if (type === "disk") {
    const d = entry as DiskInfo;
    return [scaled(d.read_speed, BYTES_PER_MB), scaled(d.write_speed, BYTES_PER_MB)];
  }
  if (type === "interface") {
    const n = entry as InterfaceInfo;
    return [scaled(n.rx_speed, BYTES_PER_KB), scaled(n.tx_speed, BYTES_PER_KB)];
  }
  // A processor whose driver tells no load has no history to draw.
  return [finiteOrNull((entry as GpuInfo).load), null];
}

function deviceEntries(sample: SystemMetrics, type: DeviceType) {
  if (type === "disk") return listOf<DiskInfo>(sample.disks);
  if (type === "interface") return listOf<InterfaceInfo>(sample.interfaces);
  return listOf<GpuInfo>(sample.gpus);
}

function appendDevices(devices: DeviceHistory[], sample: SystemMetrics, time: string) {
  const next: DeviceHistory[] = [];
  for (const type of DEVICE_TYPES) {
    const listed = new Map(deviceEntries(sample, type).map((e) => [`${type}:${e.name}`, e]));
    const before = devices.filter((d) => d.type === type);
    let index = before.reduce((top, d) => Math.max(top, d.index + 1), 0);
    for (const d of before) {
      const entry = listed.get(d.key);
      listed.delete(d.key);
      if (entry) {
        const [a, b] = devicePoints(type, entry);
        next.push({
          ...d,
          latest: entry,
          connected: true,
          first: a === null ? d.first : appendCapped(d.first, { time, value: a }),
          second: b === null ? d.second : appendCapped(d.second, { time, value: b }),
        });
        continue;
      }
      // Gone: greyed while what it drew scrolls out, one point a sample.
      const first = d.first.slice(1);
      const second = d.second.slice(1);
      if (first.length === 0 && second.length === 0) continue;
      next.push({ ...d, connected: false, first, second });
    }
    for (const [key, entry] of listed) {
      const [a, b] = devicePoints(type, entry);
      next.push({
        key,
        type,
        index: index++,
        latest: entry,
        connected: true,
        first: a === null ? [] : [{ time, value: a }],
        second: b === null ? [] : [{ time, value: b }],
      });
    }
  }
  return next;
}

/** Takes in, oldest first, the samples of a hidden spell, each at the time it was taken. */
export function intakeHistory(state: MetricsState, samples: unknown, arrival: Date): MetricsState {
  if (!Array.isArray(samples)) return state;
  let next = state;
  for (const sample of samples) {
    if (sample === null || typeof sample !== "object") continue;
    const taken = sample as SystemMetrics;
    next = intakeSample(next, taken, historyTime(sampleDate(taken, arrival)));
  }
  return next;
}

// A changed number of processors (one taken offline) starts every history again: the places no
// longer name the same processors.
function appendProcessors(histories: number[][], usages: number[]): number[][] {
  if (histories.length !== usages.length) return usages.map((u) => [u]);
  return usages.map((u, i) => appendCapped(histories[i], u));
}

const timeOfDay = new Intl.DateTimeFormat(undefined, {
  hour: "numeric",
  minute: "2-digit",
  second: "2-digit",
});

/** When a sample was taken: its own time, or `arrival` for a sample that does not say. */
export function sampleDate(sample: SystemMetrics, arrival: Date): Date {
  const at = sample.sampled_at;
  return typeof at === "number" && Number.isFinite(at) && at > 0 ? new Date(at) : arrival;
}

/** The local time of day in the web view's own locale, e.g. 3:04:05 PM. */
export function historyTime(date: Date): string {
  return timeOfDay.format(date);
}
