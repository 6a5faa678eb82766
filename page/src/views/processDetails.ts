// The details of one process: what the native side reads when they are asked for, and how the
// panel words them.
import { invoke } from "../bridge";
import type { ProcessInfo } from "../metrics";
import { PROCESS_DETAILS, REVEAL_ITEM } from "../protocol";

/** A figure the system withholds is null, with its reason under `withheld`. */
export interface ProcessDetails {
  ended: false;
  ppid: number;
  /** Milliseconds since 1970 (UTC); 0 when unknown. */
  started_at: number;
  threads: number;
  arguments: string[] | null;
  executable: string | null;
  user: string | null;
  /** Linux: the nice value; Windows: the priority class. */
  priority: string | null;
  memory_private: number | null;
  memory_shared: number | null;
  withheld: Partial<Record<WithheldKey, string>>;
  /** How many arguments the process has; `arguments` may hold only the first of them. */
  arguments_total: number;
  /** The size of its whole command line in bytes; 0 where the system does not tell. */
  command_line_bytes: number;
  /** `arguments` is not the whole command line. */
  arguments_cut: boolean;
  /** Why `executable` names no file that can be shown ("deleted", ...); empty when it does. */
  executable_note: string;
  /** Who started it, when it runs as another user (a set-user-id program). */
  started_by: string | null;
}
export type WithheldKey =
  "arguments" | "executable" | "user" | "priority" | "memory_private" | "memory_shared";
/** The answer once the process the user saw is gone, whatever now has its pid. */
export interface ProcessEnded {
  ended: true;
}

export type DescribeProcess = (p: ProcessInfo) => Promise<ProcessDetails | ProcessEnded>;
export type RevealFile = (path: string) => Promise<void>;

export const describeThroughBridge: DescribeProcess = (p) =>
  invoke<ProcessDetails | ProcessEnded>(PROCESS_DETAILS, { pid: p.pid, start_time: p.start_time });

export const revealThroughBridge: RevealFile = async (path) => {
  await invoke(REVEAL_ITEM, { path });
};

/** Why Copy is off for a command line that the panel shows only the start of. */
export const CUT_COPY_REASON =
  "The command line is cut: a copy would be another command than the one that runs";

/** What part of the command line the panel shows, when it is not all of it. */
export function cutText(d: ProcessDetails, formatBytes: (bytes: number) => string): string {
  const shown = d.arguments?.length ?? 0;
  const size = d.command_line_bytes > 0 ? ` of ${formatBytes(d.command_line_bytes)}` : "";
  return `Cut: the first ${shown.toLocaleString("en-US")} of ${d.arguments_total.toLocaleString("en-US")} arguments${size}`;
}

/** The user it runs as, and who started it where that is another: "root, started by ada". */
export function ownerText(d: ProcessDetails): string | null {
  if (d.user === null) return null;
  return d.started_by ? `${d.user}, started by ${d.started_by}` : d.user;
}

/** Said when the process runs another program than the one it ran when the panel opened. */
export function execText(before: string, now: string): string {
  return `It started another program: ${before} is now ${now}.`;
}

/** Shown for a figure the system withholds; its reason is the tooltip. */
export const WITHHELD_TEXT = "--";

/**
 * A command line that a shell reads back as the same arguments: each that holds anything but
 * plain characters is single-quoted, its own single quotes written '\''.
 */
export function commandLineText(args: readonly string[]): string {
  return args
    .map((a) => (/^[\w@%+=:,./-]+$/.test(a) ? a : `'${a.replace(/'/g, `'\\''`)}'`))
    .join(" ");
}

/** How long ago `then` was at `now`, in the largest whole unit: "5 s", "3 min", "2 h", "4 days". */
export function agoText(then: number, now: number): string {
  const s = Math.max(0, Math.floor((now - then) / 1000));
  if (s < 60) return `${s} s ago`;
  const min = Math.floor(s / 60);
  if (min < 60) return `${min} min ago`;
  const h = Math.floor(min / 60);
  if (h < 48) return `${h} h ago`;
  return `${Math.floor(h / 24)} days ago`;
}
