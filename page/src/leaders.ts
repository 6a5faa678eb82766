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

/** The three largest of one resource so far, largest first, and the smallest that still gets in. */
class Top {
  readonly list: ProcessInfo[] = [];
  readonly values: number[] = [];
  /** Below this, a process cannot get in: checked first, as almost every process fails it. */
  floor = 0;

  /**
   * Takes `p` in if it is among the largest. A tie goes to the lower pid, so that the same sample
   * names the same processes in whatever order it lists them. Nobody is named for what it did not use.
   */
  offer(p: ProcessInfo, value: unknown) {
    // Compared before anything else: also turns away what is not a finite number.
    if (typeof value !== "number" || !(value > 0 && value >= this.floor && value < Infinity))
      return;
    const { list, values } = this;
    let at = list.length;
    while (
      at > 0 &&
      (values[at - 1] < value || (values[at - 1] === value && list[at - 1].pid > p.pid))
    )
      at--;
    if (at >= LEADER_COUNT) return;
    list.splice(at, 0, p);
    values.splice(at, 0, value);
    if (list.length > LEADER_COUNT) {
      list.pop();
      values.pop();
    }
    if (list.length === LEADER_COUNT) this.floor = values[LEADER_COUNT - 1];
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
  const top: Record<LeaderKind, Top> = { cpu: new Top(), memory: new Top(), disk: new Top() };
  let diskTotal = 0;
  for (const p of list) {
    if (p === null || typeof p !== "object") continue;
    top.cpu.offer(p, p.cpu);
    top.memory.offer(p, p.memory);
    const disk = p.disk_speed;
    top.disk.offer(p, disk);
    if (typeof disk === "number" && disk > 0 && disk < Infinity) diskTotal += disk;
  }
  // The chart's processor figure is a share of all logical processors; a process's is of one.
  const processors = finiteOrNull(sample.cpu_logical) || processorUsages(sample).length || 1;
  const wholes: Record<LeaderKind, number> = {
    cpu: 100 * processors,
    memory: finite(sample.ram_total),
    disk: diskTotal,
  };
  const entry = (kind: LeaderKind): PointLeaders => ({
    kind,
    list: top[kind].list.map((p, i) => {
      const value = top[kind].values[i];
      return {
        pid: p.pid,
        start_time: p.start_time,
        name: typeof p.name === "string" ? p.name : "",
        value,
        share: wholes[kind] > 0 ? (100 * value) / wholes[kind] : null,
      };
    }),
  });
  return { cpu: entry("cpu"), memory: entry("memory"), disk: entry("disk") };
}
