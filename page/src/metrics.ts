// The sample that the native side pushes, and how the page takes it into its latest state.
import { sampleLeaders, type PointLeaders, type SampleLeaders } from "./leaders";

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
  /** Every temperature, fan and voltage input; absent from older samples, as the three below. */
  sensors?: SensorInfo[] | null;
  batteries?: BatteryInfo[] | null;
  /** Null where the system does not say. */
  mains_power?: boolean | null;
  /** Every mounted real filesystem, as last read: they are read again only while shown. */
  filesystems?: FilesystemInfo[] | null;
}

export type SensorKind = "temperature" | "fan" | "voltage";

export interface SensorInfo {
  /** The chip's name, e.g. "k10temp", and its device, e.g. "0000:00:18.3" (empty for none). */
  chip: string;
  device: string;
  /** The input's own label, else its name, e.g. "temp1". */
  label: string;
  kind: SensorKind;
  /** °C, RPM or V; null when the input failed to read. */
  value: number | null;
  high: number | null;
  critical: number | null;
}

export type BatteryState = "charging" | "discharging" | "full" | "not_charging" | "unknown";

export interface BatteryInfo {
  name: string;
  /** Percent. */
  charge: number | null;
  state: BatteryState;
  /** Watts drawn or given. */
  power: number | null;
  /** Seconds; only the one that fits the state is given. */
  time_to_empty: number | null;
  time_to_full: number | null;
  /** Percent of the design capacity that a full charge holds. */
  health: number | null;
  cycle_count: number | null;
}

export interface FilesystemInfo {
  device: string;
  mount_point: string;
  type: string;
  /** Bytes; `available` is what a user without privileges may still use. */
  size: number | null;
  used: number | null;
  available: number | null;
  read_only: boolean;
}

export interface HistoryPoint {
  time: string;
  value: number;
  /**
   * Who used most of it in that sample: on the processor's, memory's and disks' points; null on
   * those of a sample that had no process list; absent on the others.
   */
  leaders?: PointLeaders | null;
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
  /** Samples taken since it was last listed (0 while listed): its newest point is that old. */
  missedSamples: number;
  /**
   * At most 60 points each, oldest first. Bytes per second that came in (read from a disk,
   * received by an interface) and went out (written, sent); a graphics processor has neither.
   */
  incoming: HistoryPoint[];
  outgoing: HistoryPoint[];
  /** A graphics processor's load in percent; empty for the others. */
  load: HistoryPoint[];
}

/** The histories every device holds. */
export const DEVICE_SERIES = ["incoming", "outgoing", "load"] as const;
export type DeviceSeries = (typeof DEVICE_SERIES)[number];

export interface MetricsState {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
  /** One list of at most 60 usages (percent) per logical processor, oldest first. */
  processorHistories: number[][];
  /** Disks, then interfaces, then graphics processors, each in the order they appeared. */
  devices: DeviceHistory[];
  /** Each reading the latest sample lists, by its key from `sensorKeys`. */
  sensorHistories: Record<string, ReadingHistory>;
  /** Each listed battery's draw in watts, by its name. */
  batteryHistories: Record<string, ReadingHistory>;
}

/**
 * At most 60 values, oldest first. A sample in which the value is unknown (a failed read, a
 * battery with no rate) adds none and scrolls the oldest out, so the newest value keeps its place
 * in time, `missedSamples` left of now.
 */
export interface ReadingHistory {
  points: HistoryPoint[];
  missedSamples: number;
}

export const HISTORY_LENGTH = 60;
export const BYTES_PER_GB = 1073741824;

export const initialMetricsState: MetricsState = {
  metrics: null,
  cpuHistory: [],
  ramHistory: [],
  processorHistories: [],
  devices: [],
  sensorHistories: {},
  batteryHistories: {},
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
  const leaders = sampleLeaders(sample);
  return {
    metrics:
      sample.all_processes == null && Array.isArray(kept)
        ? { ...sample, all_processes: kept }
        : sample,
    cpuHistory: appendCapped(state.cpuHistory, {
      time,
      value: numberField(sample, "cpu_usage"),
      leaders: leaders && leaders.cpu,
    }),
    ramHistory: appendCapped(state.ramHistory, {
      time,
      value: numberField(sample, "ram_used") / BYTES_PER_GB,
      leaders: leaders && leaders.memory,
    }),
    processorHistories: appendProcessors(state.processorHistories, processorUsages(sample)),
    devices: appendDevices(state.devices, sample, time, leaders),
    ...appendReadings(state, sample, time),
  };
}

function listOf<T extends { name: string }>(list: unknown): T[] {
  if (!Array.isArray(list)) return [];
  return list.filter(
    (e): e is T => e !== null && typeof e === "object" && typeof e.name === "string",
  );
}

const DEVICE_TYPES: DeviceType[] = ["disk", "interface", "gpu"];

/** What each device type draws this sample: its two rates, or its load; null where it tells none. */
function devicePoints(
  type: DeviceType,
  entry: DiskInfo | InterfaceInfo | GpuInfo,
): Record<DeviceSeries, number | null> {
  if (type === "disk") {
    const d = entry as DiskInfo;
    return { incoming: finite(d.read_speed), outgoing: finite(d.write_speed), load: null };
  }
  if (type === "interface") {
    const n = entry as InterfaceInfo;
    return { incoming: finite(n.rx_speed), outgoing: finite(n.tx_speed), load: null };
  }
  // A processor whose driver tells no load has no history to draw.
  return { incoming: null, outgoing: null, load: finiteOrNull((entry as GpuInfo).load) };
}

/** Each series of `histories` with this sample's point appended where it has one. */
function appendPoints(
  histories: Pick<DeviceHistory, DeviceSeries>,
  points: Record<DeviceSeries, number | null>,
  time: string,
  leaders: PointLeaders | null | undefined,
): Pick<DeviceHistory, DeviceSeries> {
  const next = { ...histories };
  const stamp = leaders === undefined ? { time } : { time, leaders };
  for (const series of DEVICE_SERIES) {
    const value = points[series];
    if (value !== null) next[series] = appendCapped(histories[series], { ...stamp, value });
  }
  return next;
}

const NO_POINTS: Pick<DeviceHistory, DeviceSeries> = { incoming: [], outgoing: [], load: [] };

function deviceEntries(sample: SystemMetrics, type: DeviceType) {
  if (type === "disk") return listOf<DiskInfo>(sample.disks);
  if (type === "interface") return listOf<InterfaceInfo>(sample.interfaces);
  return listOf<GpuInfo>(sample.gpus);
}

function appendDevices(
  devices: DeviceHistory[],
  sample: SystemMetrics,
  time: string,
  leaders: SampleLeaders | null,
) {
  const next: DeviceHistory[] = [];
  for (const type of DEVICE_TYPES) {
    // Processes' disk traffic is not told per disk: every disk's points name the same leaders.
    const who = type === "disk" ? leaders && leaders.disk : undefined;
    const listed = new Map(deviceEntries(sample, type).map((e) => [`${type}:${e.name}`, e]));
    const before = devices.filter((d) => d.type === type);
    let index = before.reduce((top, d) => Math.max(top, d.index + 1), 0);
    for (const d of before) {
      const entry = listed.get(d.key);
      listed.delete(d.key);
      if (entry) {
        const points = devicePoints(type, entry);
        next.push({
          ...d,
          ...appendPoints(d, points, time, who),
          latest: entry,
          connected: true,
          missedSamples: 0,
        });
        continue;
      }
      // Gone: greyed while what it drew scrolls out, one point a sample.
      const scrolled = {
        incoming: d.incoming.slice(1),
        outgoing: d.outgoing.slice(1),
        load: d.load.slice(1),
      };
      if (DEVICE_SERIES.every((series) => scrolled[series].length === 0)) continue;
      next.push({ ...d, ...scrolled, connected: false, missedSamples: d.missedSamples + 1 });
    }
    for (const [key, entry] of listed) {
      const points = appendPoints(NO_POINTS, devicePoints(type, entry), time, who);
      next.push({
        key,
        type,
        index: index++,
        latest: entry,
        connected: true,
        missedSamples: 0,
        ...points,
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

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const isEntry = (e: unknown): e is Record<string, unknown> => e !== null && typeof e === "object";

const SENSOR_KINDS: readonly string[] = ["temperature", "fan", "voltage"];
const BATTERY_STATES: readonly string[] = [
  "charging",
  "discharging",
  "full",
  "not_charging",
  "unknown",
];

function entries(list: unknown): Record<string, unknown>[] {
  return Array.isArray(list) ? list.filter(isEntry) : [];
}

/**
 * The sample's sensor readings, each number finite or null. An older native side sends none:
 * an empty list. An input of a kind this page does not know is left out, as its unit is unknown.
 */
export function sensorList(metrics: SystemMetrics | null | undefined): SensorInfo[] {
  return entries(metrics?.sensors)
    .filter((e) => SENSOR_KINDS.includes(e.kind as string))
    .map((e) => ({
      chip: text(e.chip),
      device: text(e.device),
      label: text(e.label),
      kind: e.kind as SensorKind,
      value: finiteOrNull(e.value),
      high: finiteOrNull(e.high),
      critical: finiteOrNull(e.critical),
    }));
}

export function batteryList(metrics: SystemMetrics | null | undefined): BatteryInfo[] {
  return entries(metrics?.batteries).map((e) => ({
    name: text(e.name),
    charge: finiteOrNull(e.charge),
    state: BATTERY_STATES.includes(e.state as string) ? (e.state as BatteryState) : "unknown",
    power: finiteOrNull(e.power),
    time_to_empty: finiteOrNull(e.time_to_empty),
    time_to_full: finiteOrNull(e.time_to_full),
    health: finiteOrNull(e.health),
    cycle_count: finiteOrNull(e.cycle_count),
  }));
}

export function filesystemList(metrics: SystemMetrics | null | undefined): FilesystemInfo[] {
  return entries(metrics?.filesystems).map((e) => ({
    device: text(e.device),
    mount_point: text(e.mount_point),
    type: text(e.type),
    size: finiteOrNull(e.size),
    used: finiteOrNull(e.used),
    available: finiteOrNull(e.available),
    read_only: e.read_only === true,
  }));
}

/** True on mains, false on battery, null where the system does not say. */
export function mainsPower(metrics: SystemMetrics | null | undefined): boolean | null {
  const on = metrics?.mains_power;
  return typeof on === "boolean" ? on : null;
}

/**
 * Names each reading across samples: its chip, the chip's device, its kind and label; a second
 * reading of the same names (two thermal zones of one type) gets its place among them too.
 */
export function sensorKeys(sensors: SensorInfo[]): string[] {
  const seen = new Map<string, number>();
  return sensors.map((s) => {
    const key = `${s.chip}/${s.device}/${s.kind}/${s.label}`;
    const n = seen.get(key) ?? 0;
    seen.set(key, n + 1);
    return n === 0 ? key : `${key}#${n + 1}`;
  });
}

const NO_READINGS: ReadingHistory = { points: [], missedSamples: 0 };

function appendReading(
  history: ReadingHistory = NO_READINGS,
  value: number | null,
  time: string,
): ReadingHistory {
  if (value !== null)
    return { points: appendCapped(history.points, { time, value }), missedSamples: 0 };
  if (history.points.length === 0) return NO_READINGS;
  return { points: history.points.slice(1), missedSamples: history.missedSamples + 1 };
}

/** Each listed reading's and battery's history; one the sample no longer lists loses it. */
function appendReadings(
  state: MetricsState,
  sample: SystemMetrics,
  time: string,
): Pick<MetricsState, "sensorHistories" | "batteryHistories"> {
  const sensors: Record<string, ReadingHistory> = {};
  const listed = sensorList(sample);
  const keys = sensorKeys(listed);
  for (const [i, s] of listed.entries()) {
    sensors[keys[i]] = appendReading(state.sensorHistories[keys[i]], s.value, time);
  }
  const batteries: Record<string, ReadingHistory> = {};
  for (const b of batteryList(sample)) {
    batteries[b.name] = appendReading(state.batteryHistories[b.name], b.power, time);
  }
  return { sensorHistories: sensors, batteryHistories: batteries };
}
