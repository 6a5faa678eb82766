// What each cell of a process row says and how it looks, apart from the drawing of the rows.
import { formatRate } from "../format";

/** Colour of a processor cell, on the unrounded share. */
export function cpuColorClass(cpu: number): string {
  if (cpu > 50) return "text-hv-error";
  if (cpu > 10) return "text-hv-warning";
  return "text-hv-text-secondary";
}

/** The Network cell's text and tooltip: neither system counts traffic per process for a user. */
export const NETWORK_TEXT = "--";
export const NETWORK_TITLE = "Not measured: the system keeps no per-process network counters";
/** The Disk cell of a process whose counters cannot be read. */
export const DISK_UNKNOWN_TITLE = "Not readable for this process";

/** The Disk cell's text: the read + write rate, or "--" when the process's counters are unknown. */
export function diskText(speed: number | null | undefined): string {
  return typeof speed === "number" && Number.isFinite(speed) ? formatRate(speed) : "--";
}

export interface StateLook {
  /** The State cell's word. */
  word: string;
  /** The dot's tooltip: the word, said in full where it is short. */
  title: string;
  ring: string;
  dot: string;
}
const CALM = { ring: "bg-hv-success/10", dot: "bg-hv-success" };
const STATE_LOOKS: Record<string, StateLook> = {
  running: { word: "Running", title: "Running", ...CALM },
  sleeping: { word: "Sleeping", title: "Sleeping", ...CALM },
  disk_wait: { word: "Disk wait", title: "Waiting for a device", ...CALM },
  idle: { word: "Idle", title: "Idle", ...CALM },
  stopped: { word: "Stopped", title: "Stopped", ring: "bg-hv-warning/10", dot: "bg-hv-warning" },
  zombie: {
    word: "Zombie",
    title: "Zombie: ended, not yet collected",
    ring: "bg-hv-error/10",
    dot: "bg-hv-error",
  },
};
// A sample without states (an older native side) shows the plain dot it always did.
const NO_STATE: StateLook = { word: "", title: "", ...CALM };

/** How the Status and State cells show a process state. */
export function stateLook(state: string | undefined): StateLook {
  return (
    (state !== undefined && Object.hasOwn(STATE_LOOKS, state) && STATE_LOOKS[state]) || NO_STATE
  );
}
