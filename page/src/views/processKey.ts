// Which process a selection, a panel or a request names.
import type { ProcessInfo } from "../metrics";

/**
 * A process as the user saw it: a pid alone may name another process by the next sample, the pid
 * with its start time does not.
 */
export type ProcessKey = string;

export function processKey(p: Pick<ProcessInfo, "pid" | "start_time">): ProcessKey {
  return `${p.pid}:${p.start_time}`;
}

/** The place of the process that `key` names in `list`, or -1; no text is built per process. */
export function indexOfKey(list: readonly ProcessInfo[], key: ProcessKey | null): number {
  if (key === null) return -1;
  const colon = key.indexOf(":");
  const pid = Number(key.slice(0, colon));
  const start = Number(key.slice(colon + 1));
  for (let i = 0; i < list.length; i++)
    if (list[i].pid === pid && list[i].start_time === start) return i;
  return -1;
}
