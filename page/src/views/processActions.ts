// The actions beside ending a process: stop, continue, a chosen signal and a lower priority. Each
// goes to the native side, which makes the same checks as for ending; the page refuses up front
// what the sample already tells, in the native side's words for these actions.
import { invoke } from "../bridge";
import type { ProcessInfo } from "../metrics";
import { PROCESS_ACTION, PROCESS_PRIORITY } from "../protocol";
import { endRefusal, type Self } from "./endRequest";

/** What the menu asks of a process besides ending it. */
export type ProcessAction =
  | { kind: "stop" }
  | { kind: "continue" }
  | { kind: "signal"; signal: SignalName }
  | { kind: "priority"; priority: number; label: string };

/** The signals a user may choose, as process_action names them, each with what it usually asks. */
export const SIGNALS = [
  ["SIGTERM", "asks it to end, as End does"],
  ["SIGINT", "interrupts it, as Ctrl+C in its terminal"],
  ["SIGHUP", "hang up; many services read their settings again"],
  ["SIGQUIT", "asks it to quit and leave a core dump"],
  ["SIGKILL", "stops it at once, as Force end does"],
  ["SIGUSR1", "means what the program makes of it"],
  ["SIGUSR2", "means what the program makes of it"],
] as const;
export type SignalName = (typeof SIGNALS)[number][0];

/** Carries out `action` on `p`; rejects with the native side's reason when it refuses. */
export type ActOnProcess = (p: ProcessInfo, action: ProcessAction) => Promise<void>;

export const actThroughBridge: ActOnProcess = async (p, action) => {
  const identity = { pid: p.pid, start_time: p.start_time };
  if (action.kind === "priority") {
    await invoke(PROCESS_PRIORITY, { ...identity, priority: action.priority });
  } else {
    const name = action.kind === "signal" ? action.signal : action.kind;
    await invoke(PROCESS_ACTION, { ...identity, action: name });
  }
};

/** The priorities offered, lowest first; halvix only ever lowers one (0 is the normal one). */
export const PRIORITY_STEPS: readonly ProcessAction[] = [
  { kind: "priority", priority: 19, label: "Very low" },
  { kind: "priority", priority: 10, label: "Low" },
  { kind: "priority", priority: 0, label: "Normal" },
];

/** Why the native side refuses these actions, written as it writes them. */
export const ACT_REFUSALS = {
  firstProcess: "halvix never acts on pid 1, the system's first process",
  itself: "halvix does not act on itself",
  webView: "this is a process of halvix's own web view; halvix leaves it alone",
  otherUser: "the process belongs to another user; halvix acts only on your own processes",
  zombie: "the process has already ended; its parent has not collected it",
} as const;

/** Why acting on `p` will be refused, known before asking; null when only the native side can tell. */
export function actRefusal(
  p: ProcessInfo,
  self: Self,
  list: readonly ProcessInfo[],
): string | null {
  return endRefusal(p, self, list, ACT_REFUSALS);
}

/** The menu item's words for `action` on `count` processes. */
export function actionLabel(action: ProcessAction, count: number): string {
  if (action.kind === "priority") return `Priority: ${action.label}`;
  if (action.kind === "signal") return `Send ${action.signal}`;
  const verb = action.kind === "stop" ? "Stop" : "Continue";
  return count > 1 ? `${verb} ${count} processes` : `${verb} process`;
}

/** What the notice says of `who` once asked ("done") or refused. */
export function actionNotice(action: ProcessAction, who: string, reason?: string): string {
  if (reason !== undefined) {
    const what =
      action.kind === "priority"
        ? `did not get ${action.label} priority`
        : action.kind === "signal"
          ? `did not get ${action.signal}`
          : `was not ${action.kind === "stop" ? "stopped" : "continued"}`;
    return `${who} ${what}: ${reason}.`;
  }
  if (action.kind === "priority") return `${who} now runs at ${action.label} priority.`;
  if (action.kind === "signal") return `${who} got ${action.signal}.`;
  return action.kind === "stop" ? `${who} is stopped.` : `${who} runs on.`;
}
