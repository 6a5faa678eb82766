// The sample that the native side pushes, and the page's store of it.

export interface ProcessInfo {
  pid: number;
  name: string;
  cpu: number;
  memory: number;
  /** With `pid`, names one process: a recycled pid comes with another start time. */
  start_time: number;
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
  all_processes: ProcessInfo[] | null;
}

export interface HistoryPoint {
  time: string;
  value: number;
}

export interface MetricsState {
  metrics: SystemMetrics | null;
  cpuHistory: HistoryPoint[];
  ramHistory: HistoryPoint[];
}

export const HISTORY_LENGTH = 60;
export const BYTES_PER_GB = 1073741824;

export const initialMetricsState: MetricsState = { metrics: null, cpuHistory: [], ramHistory: [] };

/** A numeric field of a sample, 0 when the sample or the field is missing, null or not finite. */
export function numberField(
  metrics: SystemMetrics | null | undefined,
  key: keyof SystemMetrics,
): number {
  const value = metrics?.[key];
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export function processList(metrics: SystemMetrics | null | undefined): ProcessInfo[] {
  const list = metrics?.all_processes;
  return Array.isArray(list) ? list : EMPTY_PROCESSES;
}
const EMPTY_PROCESSES: ProcessInfo[] = [];

function appendCapped(list: HistoryPoint[], point: HistoryPoint): HistoryPoint[] {
  const next =
    list.length >= HISTORY_LENGTH ? list.slice(list.length - HISTORY_LENGTH + 1) : list.slice();
  next.push(point);
  return next;
}

/** Takes in one sample: it replaces the last one and adds one point, stamped `time`, to each history. */
export function intakeSample(
  state: MetricsState,
  sample: SystemMetrics,
  time: string,
): MetricsState {
  return {
    metrics: sample,
    cpuHistory: appendCapped(state.cpuHistory, { time, value: numberField(sample, "cpu_usage") }),
    ramHistory: appendCapped(state.ramHistory, {
      time,
      value: numberField(sample, "ram_used") / BYTES_PER_GB,
    }),
  };
}

const timeOfDay = new Intl.DateTimeFormat(undefined, {
  hour: "numeric",
  minute: "2-digit",
  second: "2-digit",
});

/** The local time of day in the web view's own locale, e.g. 3:04:05 PM. */
export function historyTime(date: Date): string {
  return timeOfDay.format(date);
}
