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
}

export interface HistoryPoint {
  time: string;
  value: number;
}

export interface MetricsState {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
  /** One list of at most 60 usages (percent) per logical processor, oldest first. */
  processorHistories: number[][];
}

export const HISTORY_LENGTH = 60;
export const BYTES_PER_GB = 1073741824;

export const initialMetricsState: MetricsState = {
  metrics: null,
  cpuHistory: [],
  ramHistory: [],
  processorHistories: [],
};

type NumberKey = {
  [K in keyof SystemMetrics]-?: number extends NonNullable<SystemMetrics[K]> ? K : never;
}[keyof SystemMetrics];

/** A numeric field of a sample, 0 when the sample or the field is missing, null or not finite. */
export function numberField(metrics: SystemMetrics | null | undefined, key: NumberKey): number {
  return optionalNumber(metrics, key) ?? 0;
}

/** A numeric field of a sample, or null when the sample or the field is missing, null or not finite. */
export function optionalNumber(
  metrics: SystemMetrics | null | undefined,
  key: NumberKey,
): number | null {
  const value = metrics?.[key];
  return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** Each logical processor's usage in a sample; a value that is not a finite number reads as 0. */
export function processorUsages(metrics: SystemMetrics | null | undefined): number[] {
  const list = metrics?.cpu_usages;
  if (!Array.isArray(list)) return [];
  return list.map((v) => (typeof v === "number" && Number.isFinite(v) ? v : 0));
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
  };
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
