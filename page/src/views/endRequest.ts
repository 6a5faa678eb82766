// Ending a process from the table: what the page refuses up front, the request to the native
// side, and what the page says about the result.
import { invoke } from "../bridge";
import type { ProcessInfo } from "../metrics";
import { END_PROCESS } from "../protocol";
import { actionLabel, actionNotice, type ProcessAction } from "./processActions";
import { processKey, type ProcessKey } from "./processKey";
import { visibleText } from "../visibleText";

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
  /** Set for an action other than ending: what was asked, whose answer is the whole outcome. */
  action?: ProcessAction;
  state: "sending" | "asked" | "running" | "ended" | "refused" | "done";
  reason?: string;
  /** The sample in which the process was last seen after the request, to tell a newer one. */
  seenIn?: readonly ProcessInfo[];
}

export function noticeText(n: EndNotice): string {
  const who = `${visibleText(n.name) || "The process"} (pid ${n.pid})`;
  if (n.action) {
    if (n.state === "refused") return actionNotice(n.action, who, n.reason ?? "the request failed");
    return n.state === "sending"
      ? `${actionLabel(n.action, 1)}: ${who}…`
      : actionNotice(n.action, who);
  }
  switch (n.state) {
    case "done":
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

/** Who halvix is, as get_system_info tells it; null fields while unknown. */
export interface Self {
  /** halvix's own pid, as the process list numbers it. */
  pid: number | null;
  /** The account halvix runs as, named as the list names owners. */
  username: string | null;
  /** The signals the system lets halvix send by name (none on Windows, none while unknown). */
  signals: readonly string[];
}
export const UNKNOWN_SELF: Self = { pid: null, username: null, signals: [] };

/** Why the native side would refuse, written as it writes them. */
export const REFUSALS = {
  firstProcess: "halvix never ends pid 1, the system's first process",
  itself: "halvix does not end itself",
  webView: "this is a process of halvix's own web view; halvix does not end it",
  otherUser: "the process belongs to another user; halvix ends only your own processes",
  zombie: "the process has already ended; its parent has not collected it",
} as const;

// Each list's parents by pid, made once per sample and only when a row's actions are asked about.
const byPid = new WeakMap<readonly ProcessInfo[], Map<number, ProcessInfo>>();
function pidsOf(list: readonly ProcessInfo[]): Map<number, ProcessInfo> {
  let map = byPid.get(list);
  if (!map) {
    map = new Map();
    for (const p of list) map.set(p.pid, p);
    byPid.set(list, map);
  }
  return map;
}

/** Whether `p` runs under halvix: its web view's processes do (the chain is cut if it loops). */
function underSelf(p: ProcessInfo, self: number, list: readonly ProcessInfo[]): boolean {
  const pids = pidsOf(list);
  let at = p.ppid ?? 0;
  for (let steps = 0; at > 0 && steps < list.length; steps++) {
    if (at === self) return true;
    at = pids.get(at)?.ppid ?? 0;
  }
  return false;
}

/**
 * Why ending `p` (or, with the texts of another action, acting on it) will be refused, known before asking: the same checks the native side makes on
 * what the sample already tells; null when only the native side can tell (it checks again).
 */
export function endRefusal(
  p: ProcessInfo,
  self: Self,
  list: readonly ProcessInfo[],
  texts: Record<keyof typeof REFUSALS, string> = REFUSALS,
): string | null {
  if (p.pid === 1) return texts.firstProcess;
  if (self.pid !== null && p.pid === self.pid) return texts.itself;
  if (p.state === "zombie") return texts.zombie;
  if (self.pid !== null && underSelf(p, self.pid, list)) return texts.webView;
  if (self.username && p.user && p.user !== self.username) return texts.otherUser;
  return null;
}
