// The few processes that used most of the processor, memory or disk in one sample, kept with that
// sample's chart points so that a spike can name who made it after the process has gone.
import {
  finite,
  finiteOrNull,
  processorUsages,
  type ProcessInfo,
  type SystemMetrics,
} from "./metrics";

export const LEADER_COUNT = 3;

export type LeaderKind = "cpu" | "memory" | "disk";

export interface Leader {
  pid: number;
  start_time: number;
  name: string;
  /** Percent of one processor, bytes, or bytes per second, as the process list gives it. */
  value: number;
  /** Percent of the whole: the machine's processors, its memory, or all processes' disk traffic. */
  share: number | null;
}

/** Who used most of one resource in a sample, largest first; empty when nobody used any. */
export interface PointLeaders {
  kind: LeaderKind;
  list: Leader[];
}

export type SampleLeaders = Record<LeaderKind, PointLeaders>;

const KINDS: LeaderKind[] = ["cpu", "memory", "disk"];

function amount(p: ProcessInfo, kind: LeaderKind): number {
  if (kind === "cpu") return finite(p.cpu);
  if (kind === "memory") return finite(p.memory);
  return finite(p.disk_speed);
}

/**
 * Puts `p` into `top` (largest first, at most LEADER_COUNT) if it is among the largest. A tie goes
 * to the lower pid, so that the same sample names the same processes in whatever order it lists them.
 */
function offer(top: ProcessInfo[], values: number[], p: ProcessInfo, value: number) {
  let at = top.length;
  while (
    at > 0 &&
    (values[at - 1] < value || (values[at - 1] === value && top[at - 1].pid > p.pid))
  )
    at--;
  if (at >= LEADER_COUNT) return;
  top.splice(at, 0, p);
  values.splice(at, 0, value);
  if (top.length > LEADER_COUNT) {
    top.pop();
    values.pop();
  }
}

/**
 * The three largest users of each resource in `sample`, found in one pass over its process list
 * (no sort of the whole list: it runs for every sample); null for a sample without a list, such
 * as the records of a hidden spell.
 */
export function sampleLeaders(sample: SystemMetrics): SampleLeaders | null {
  const list = sample.all_processes;
  if (!Array.isArray(list)) return null;
  const top = KINDS.map(() => [] as ProcessInfo[]);
  const values = KINDS.map(() => [] as number[]);
  let diskTotal = 0;
  for (const p of list) {
    if (p === null || typeof p !== "object") continue;
    for (let k = 0; k < KINDS.length; k++) {
      const value = amount(p, KINDS[k]);
      // Nobody is named for a resource it did not use.
      if (value > 0) offer(top[k], values[k], p, value);
    }
    diskTotal += Math.max(0, amount(p, "disk"));
  }
  // The chart's processor figure is a share of all logical processors; a process's is of one.
  const processors = finiteOrNull(sample.cpu_logical) || processorUsages(sample).length || 1;
  const wholes: Record<LeaderKind, number> = {
    cpu: 100 * processors,
    memory: finite(sample.ram_total),
    disk: diskTotal,
  };
  const entry = (kind: LeaderKind, k: number): PointLeaders => ({
    kind,
    list: top[k].map((p, i) => ({
      pid: p.pid,
      start_time: p.start_time,
      name: typeof p.name === "string" ? p.name : "",
      value: values[k][i],
      share: wholes[kind] > 0 ? (100 * values[k][i]) / wholes[kind] : null,
    })),
  });
  return { cpu: entry("cpu", 0), memory: entry("memory", 1), disk: entry("disk", 2) };
}
