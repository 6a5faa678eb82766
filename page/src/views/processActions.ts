// Ending a process from the table: which process a selection names, how the keyboard moves it,
// the request to the native side, and what the page says about the result.
import { invoke } from "../bridge";
import type { ProcessInfo } from "../metrics";
import { END_PROCESS } from "../protocol";

/**
 * A process as the user saw it: a pid alone may name another process by the next sample, the pid
 * with its start time does not.
 */
export type ProcessKey = string;

export function processKey(p: ProcessInfo): ProcessKey {
  return `${p.pid}:${p.start_time}`;
}

/** The index that a key press moves the selection to, or null when the key does not move it. */
export function movedIndex(
  key: string,
  current: number,
  count: number,
  page: number,
): number | null {
  if (count === 0) return null;
  const last = count - 1;
  // With nothing selected yet, every movement starts from the edge it moves away from.
  switch (key) {
    case "ArrowDown":
      return current < 0 ? 0 : Math.min(last, current + 1);
    case "ArrowUp":
      return current < 0 ? last : Math.max(0, current - 1);
    case "PageDown":
      return Math.min(last, Math.max(current, 0) + page);
    case "PageUp":
      return Math.max(0, (current < 0 ? last : current) - page);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

/** Asks the native side to end `p`; rejects with the native side's reason when it refuses. */
export type EndProcess = (p: ProcessInfo, force: boolean) => Promise<void>;

export const endProcessThroughBridge: EndProcess = async (p, force) => {
  await invoke(END_PROCESS, { pid: p.pid, start_time: p.start_time, force });
};

/** What the page tells about one request, followed over the samples that come after it. */
export interface EndNotice {
  key: ProcessKey;
  name: string;
  pid: number;
  force: boolean;
  state: "sending" | "asked" | "running" | "ended" | "refused";
  reason?: string;
  /** The sample in which the process was last seen after the request, to tell a newer one. */
  seenIn?: readonly ProcessInfo[];
}

export function noticeText(n: EndNotice): string {
  const who = `${n.name || "The process"} (pid ${n.pid})`;
  switch (n.state) {
    case "sending":
    case "asked":
      return n.force ? `Ending ${who} at once…` : `Asked ${who} to end…`;
    case "running":
      return n.force
        ? `${who} is still running.`
        : `${who} is still running: it may be finishing its work. Force end stops it at once.`;
    case "ended":
      return `${who} has ended.`;
    case "refused":
      return `${who} was not ended: ${n.reason ?? "the request failed"}.`;
  }
}

/**
 * The notice after a new sample: a process that was asked to end is ended when the sample no longer
 * lists it, and still running when it does.
 */
export function followNotice(n: EndNotice, processes: readonly ProcessInfo[]): EndNotice {
  if ((n.state !== "asked" && n.state !== "running") || n.seenIn === processes) return n;
  const present = processes.some((p) => processKey(p) === n.key);
  return { ...n, state: present ? "running" : "ended", seenIn: processes };
}
