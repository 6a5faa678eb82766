// What a process holds: its open files, its connections and its memory maps, each read by the
// native side only when the details panel asks (the list opened, or Refresh), and how each list
// is drawn, searched and copied.
import { invoke } from "../bridge";
import type { ProcessInfo } from "../metrics";
import { PROCESS_CONNECTIONS, PROCESS_FILES, PROCESS_MEMORY_MAPS } from "../protocol";
import type { FormatBytes } from "../format";

export interface OpenFile {
  fd: number;
  kind: "file" | "directory" | "pipe" | "socket" | "device" | "anon" | "other" | string;
  target: string;
  deleted: boolean;
  mode: "read" | "write" | "read-write" | null;
  position: number | null;
}

export interface Connection {
  protocol: "tcp" | "tcp6" | "udp" | "udp6" | string;
  local_address: string;
  local_port: number;
  remote_address: string;
  remote_port: number;
  state: string;
  fd: number | null;
}

export interface MemoryMap {
  path: string;
  kind: "file" | "deleted" | "heap" | "stack" | "anonymous" | "other" | string;
  mappings: number;
  size: number;
  resident: number;
  private: number;
  shared: number;
  swap: number;
}

export type HoldingsId = "files" | "connections" | "maps";

/** One read of a list: its rows, and the system's sentence when it kept some back. */
export type HoldingsAnswer<T> =
  { ended: true } | { ended: false; rows: T[]; withheld: string | null };

/** Reads one of the lists of `p`; rejects with the native side's reason when the command fails. */
export type ReadHoldings = (
  id: HoldingsId,
  p: ProcessInfo,
) => Promise<HoldingsAnswer<OpenFile | Connection | MemoryMap>>;

const COMMANDS: Record<HoldingsId, [command: string, key: string]> = {
  files: [PROCESS_FILES, "files"],
  connections: [PROCESS_CONNECTIONS, "connections"],
  maps: [PROCESS_MEMORY_MAPS, "maps"],
};

/** The answer as the panel takes it: a list that is missing or not a list reads as empty. */
export function takeAnswer<T>(answer: unknown, key: string): HoldingsAnswer<T> {
  const a = (answer ?? {}) as Record<string, unknown>;
  if (a.ended === true) return { ended: true };
  const rows = Array.isArray(a[key]) ? (a[key] as T[]) : [];
  return { ended: false, rows, withheld: typeof a.withheld === "string" ? a.withheld : null };
}

export const readThroughBridge: ReadHoldings = async (id, p) => {
  const [command, key] = COMMANDS[id];
  return takeAnswer(await invoke(command, { pid: p.pid, start_time: p.start_time }), key);
};

/** An address and port as written in a URL: an IPv6 address in brackets. */
export function endpointText(address: string, port: number): string {
  return address.includes(":") ? `[${address}]:${port}` : `${address}:${port}`;
}

/** The remote end of a listening or unconnected socket is no address at all: "*". */
export function remoteText(c: Connection): string {
  const none = c.remote_port === 0 && /^(0\.0\.0\.0|::)$/.test(c.remote_address);
  return none ? "*" : endpointText(c.remote_address, c.remote_port);
}

const MODE_TEXT: Record<string, string> = { read: "r", write: "w", "read-write": "rw" };

/** How the panel names a memory map with no file: the anonymous memory, or the kernel's name. */
export function mapName(m: MemoryMap): string {
  return m.kind === "anonymous" && m.path === "" ? "anonymous memory" : m.path;
}

/** One column as drawn: its heading, its grid width, and the text of a row's cell. */
export interface Column<T> {
  label: string;
  width: string;
  right?: boolean;
  /** A path: cut at its start where it does not fit, so that the file's own name shows. */
  path?: boolean;
  text: (row: T, formatBytes: FormatBytes) => string;
}

/** How one list is drawn, searched and copied. */
export interface HoldingsKind<T> {
  id: HoldingsId;
  heading: string;
  /** The name of the list in its filter box's label and placeholder. */
  noun: string;
  columns: Column<T>[];
  /** The column that holds the mark of a deleted file, and whether a row has it. */
  marked: { column: number; deleted: (row: T) => boolean };
  /** What a copy writes of each row, and what a search looks in: every field, unrounded. */
  fields: [label: string, text: (row: T) => string][];
}

const text = (v: number | string | null) => (v === null ? "" : String(v));

export const FILES: HoldingsKind<OpenFile> = {
  id: "files",
  heading: "Open files",
  noun: "open files",
  columns: [
    { label: "FD", width: "2.5rem", right: true, text: (f) => String(f.fd) },
    { label: "Kind", width: "4.5rem", text: (f) => f.kind },
    { label: "Target", width: "minmax(0,1fr)", path: true, text: (f) => f.target },
    { label: "Mode", width: "2.25rem", text: (f) => (f.mode ? MODE_TEXT[f.mode] : "") },
  ],
  marked: { column: 2, deleted: (f) => f.deleted },
  fields: [
    ["FD", (f) => String(f.fd)],
    ["Kind", (f) => f.kind],
    ["Target", (f) => f.target],
    ["Deleted", (f) => (f.deleted ? "deleted" : "")],
    ["Mode", (f) => text(f.mode)],
    ["Position", (f) => text(f.position)],
  ],
};

export const CONNECTIONS: HoldingsKind<Connection> = {
  id: "connections",
  heading: "Connections",
  noun: "connections",
  columns: [
    { label: "Proto", width: "3rem", text: (c) => c.protocol },
    {
      label: "Local",
      width: "minmax(0,1fr)",
      text: (c) => endpointText(c.local_address, c.local_port),
    },
    { label: "Remote", width: "minmax(0,1fr)", text: remoteText },
    { label: "State", width: "5.5rem", text: (c) => c.state.replace(/_/g, " ") },
  ],
  marked: { column: -1, deleted: () => false },
  fields: [
    ["Protocol", (c) => c.protocol],
    ["Local address", (c) => c.local_address],
    ["Local port", (c) => String(c.local_port)],
    ["Remote address", (c) => c.remote_address],
    ["Remote port", (c) => String(c.remote_port)],
    ["State", (c) => c.state],
    ["FD", (c) => text(c.fd)],
  ],
};

export const MEMORY_MAPS: HoldingsKind<MemoryMap> = {
  id: "maps",
  heading: "Memory maps",
  noun: "memory maps",
  columns: [
    { label: "Path", width: "minmax(0,1fr)", path: true, text: mapName },
    { label: "Resident", width: "4.25rem", right: true, text: (m, f) => f(m.resident) },
    { label: "Private", width: "4.25rem", right: true, text: (m, f) => f(m.private) },
    { label: "Shared", width: "4.25rem", right: true, text: (m, f) => f(m.shared) },
  ],
  marked: { column: 0, deleted: (m) => m.kind === "deleted" },
  fields: [
    ["Path", mapName],
    ["Kind", (m) => m.kind],
    ["Mappings", (m) => String(m.mappings)],
    ["Size", (m) => String(m.size)],
    ["Resident", (m) => String(m.resident)],
    ["Private", (m) => String(m.private)],
    ["Shared", (m) => String(m.shared)],
    ["Swap", (m) => String(m.swap)],
  ],
};

/** The rows of `rows` whose fields hold `query` (any case); all of them for a blank query. */
export function filterRows<T>(kind: HoldingsKind<T>, rows: readonly T[], query: string): T[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return rows as T[];
  return rows.filter((row) =>
    kind.fields.some(([, field]) => field(row).toLowerCase().includes(wanted)),
  );
}

// A field holding a tab or a line break (a file name may) would split its row: each is written
// as its escape, and a backslash as two, so that the copy reads back to the same fields.
const cell = (s: string) =>
  s.replace(/[\\\t\n\r]/g, (c) => ({ "\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r" })[c]!);

/** `rows` as tab-separated text, one line each, after a line of the fields' names when `header`. */
export function tsvOf<T>(kind: HoldingsKind<T>, rows: readonly T[], header: boolean): string {
  const lines = rows.map((row) => kind.fields.map(([, field]) => cell(field(row))).join("\t"));
  if (header) lines.unshift(kind.fields.map(([label]) => label).join("\t"));
  return lines.join("\n") + "\n";
}
