// One row of the process table, written by hand: its cells, and the writing of one process into
// them, touching only the texts and classes that changed since the row last showed a process.
import type { ProcessInfo } from "../metrics";
import { percent, type FormatBytes } from "../format";
import {
  cpuColorClass,
  diskText,
  DISK_UNKNOWN_TITLE,
  NETWORK_TEXT,
  NETWORK_TITLE,
  stateLook,
  type StateLook,
} from "./processCells";
import type { TreeLine } from "./processTree";

const FIGURE = "truncate py-2.5 pr-4 text-right font-mono tabular-nums";
// A row shows another process as soon as the order changes, so its load colour must not fade
// from the previous one's.
const CPU_FIGURE = `${FIGURE} transition-none`;
/** A tree level's indent, in rem, for the first levels; deeper levels step by half of it. */
export const INDENT_REM = 0.75;
/** Levels indented by the whole step, then by half of it; past both, the indent stops growing. */
const FULL_STEPS = 3;
const HALF_STEPS = 3;
/** From this depth on a row shows its level as a number: the indent no longer tells it. */
export const LEVEL_MARK_DEPTH = FULL_STEPS + HALF_STEPS;
/** Between a process and its parent in the name's tooltip in tree mode. */
export const CHAIN_SEPARATOR = " \u203a ";

/**
 * The indent of a tree row at `depth`, in rem: a deep chain must leave the name its room in the
 * narrowest window, so the step shrinks and then stops.
 */
export function treeIndent(depth: number): number {
  const full = Math.min(depth, FULL_STEPS);
  const half = Math.min(Math.max(depth - FULL_STEPS, 0), HALF_STEPS);
  return (full + half / 2) * INDENT_REM;
}
/** The mark before a figure that sums a collapsed process's subtree. */
export const SUBTREE_MARK = "\u03a3 ";

/** Every row is this tall, its bottom border included, so that a row's place is its index times this. */
export const ROW_HEIGHT = 41;

export const ROW_CLASS =
  "process-row border-b border-hv-border-subtle/50 hover:bg-hv-surface-hover";

const RING = "flex size-5 items-center justify-center rounded-full";
const DOT = "size-2 rounded-full";
const STATE_DOT = "mr-1.5 inline-block size-2 rounded-full align-middle";
const NO_LOOK = stateLook(undefined);

export function rowTemplate(doc: Document): HTMLTableRowElement {
  const tr = doc.createElement("tr");
  tr.className = ROW_CLASS;
  tr.setAttribute("role", "row");
  tr.setAttribute("aria-selected", "false");
  tr.innerHTML =
    `<td role="gridcell" class="overflow-hidden px-2 py-2.5"><div class="flex min-w-0 items-center gap-2">` +
    `<span class="tree-level hidden" aria-hidden="true"></span>` +
    `<span class="tree-toggle hidden" data-action="toggle" aria-hidden="true"></span>` +
    `<span class="flex size-5 shrink-0 items-center justify-center rounded bg-hv-bg-secondary text-[10px] font-medium text-hv-text-muted" aria-hidden="true"> </span>` +
    `<span class="process-name max-w-[200px] truncate font-medium text-hv-text-main"> </span></div></td>` +
    `<td role="gridcell" class="status-cell flex items-center justify-center py-2.5"><span class="${RING} ${NO_LOOK.ring}">` +
    `<span class="${DOT} ${NO_LOOK.dot}"></span></span></td>` +
    `<td role="gridcell" class="${CPU_FIGURE}"> </td>` +
    `<td role="gridcell" class="${FIGURE} text-hv-text-secondary"> </td>` +
    `<td role="gridcell" class="disk-cell ${FIGURE} text-hv-text-muted"> </td>` +
    `<td role="gridcell" class="network-cell ${FIGURE} text-hv-text-muted" title="${NETWORK_TITLE}">${NETWORK_TEXT}</td>` +
    `<td role="gridcell" class="user-cell truncate py-2.5 pr-4 text-hv-text-secondary"> </td>` +
    `<td role="gridcell" class="pid-cell ${FIGURE} text-hv-text-secondary"> </td>` +
    `<td role="gridcell" class="state-cell truncate py-2.5 pr-4 text-hv-text-secondary"><span class="${STATE_DOT} ${NO_LOOK.dot}"></span> </td>` +
    `<td role="gridcell" class="process-actions"></td>`;
  return tr;
}

export interface Row {
  tr: HTMLTableRowElement;
  badge: Text;
  nameEl: HTMLElement;
  name: Text;
  cpuCell: HTMLElement;
  cpu: Text;
  memory: Text;
  ring: HTMLElement;
  dot: HTMLElement;
  diskCell: HTMLElement;
  disk: Text;
  nameBox: HTMLElement;
  toggle: HTMLElement;
  level: HTMLElement;
  memoryCell: HTMLElement;
  userCell: HTMLElement;
  user: Text;
  pid: Text;
  state: Text;
  stateDot: HTMLElement;
  /** Where the selected and the hovered row's buttons go. */
  actions: HTMLElement;
  shown: {
    name: string;
    pid: number;
    cpu: string;
    cpuClass: string;
    memory: string;
    state: StateLook | null;
    disk: string;
    rowIndex: number;
    /** Where the keyboard is: the row that carries the buttons and the grid's active id. */
    selected: boolean;
    /** Among the picked rows (aria-selected). */
    picked: boolean;
    user: string;
    /** -1 in the flat list. */
    depth: number;
    /** The name's tooltip: the name in the flat list, the chain down to it in the tree. */
    chain: string;
    /** "none" in the flat list, "" without children, else "open" or "closed". */
    toggle: string;
    sums: string;
  };
}

export function createRow(template: HTMLTableRowElement): Row {
  const tr = template.cloneNode(true) as HTMLTableRowElement;
  const cells = Array.from(tr.children) as HTMLElement[];
  const [nameCell, statusCell, cpuCell, memoryCell, diskCell, , userCell, pidCell, stateCell] =
    cells;
  const nameBox = nameCell.firstElementChild as HTMLElement;
  const [level, toggle, badgeEl, nameEl] = Array.from(nameBox.children) as HTMLElement[];
  const ring = statusCell.firstElementChild as HTMLElement;
  return {
    tr,
    badge: badgeEl.firstChild as Text,
    nameEl,
    name: nameEl.firstChild as Text,
    cpuCell,
    cpu: cpuCell.firstChild as Text,
    memory: memoryCell.firstChild as Text,
    ring,
    dot: ring.firstElementChild as HTMLElement,
    diskCell,
    disk: diskCell.firstChild as Text,
    nameBox,
    toggle,
    level,
    memoryCell,
    userCell,
    user: userCell.firstChild as Text,
    pid: pidCell.firstChild as Text,
    state: stateCell.lastChild as Text,
    stateDot: stateCell.firstElementChild as HTMLElement,
    actions: cells[cells.length - 1],
    shown: {
      name: "\u0000",
      pid: -1,
      cpu: "",
      cpuClass: "",
      memory: "",
      state: null,
      disk: "",
      rowIndex: 0,
      selected: false,
      picked: false,
      user: "\u0000",
      depth: -1,
      chain: "\u0000",
      toggle: "none",
      sums: "",
    },
  };
}

function firstCharacter(name: string): string {
  const code = name.codePointAt(0);
  return code === undefined ? "" : String.fromCodePoint(code).toUpperCase();
}

/** Writes `p`'s figures into `row`; in tree mode `line` is its line and `chain` its tooltip. */
export function writeRow(
  row: Row,
  p: ProcessInfo,
  formatBytes: FormatBytes,
  line: TreeLine | undefined,
  chain: string,
) {
  const shown = row.shown;
  if (shown.name !== p.name) {
    shown.name = p.name;
    row.name.data = p.name;
    row.badge.data = firstCharacter(p.name);
  }
  if (shown.pid !== p.pid) row.pid.data = String((shown.pid = p.pid));
  // A collapsed parent shows what its whole subtree takes; an open one, its own share, as its
  // children show theirs below it.
  const sums = line !== undefined && line.children > 0 && !line.expanded;
  const cpu = sums ? SUBTREE_MARK + percent(line.subtreeCpu) : percent(p.cpu);
  if (shown.cpu !== cpu) row.cpu.data = shown.cpu = cpu;
  const cpuClass = cpuColorClass(p.cpu);
  if (shown.cpuClass !== cpuClass)
    row.cpuCell.className = `${CPU_FIGURE} ${(shown.cpuClass = cpuClass)}`;
  const memory = sums ? SUBTREE_MARK + formatBytes(line.subtreeMemory) : formatBytes(p.memory);
  if (shown.memory !== memory) row.memory.data = shown.memory = memory;
  writeTree(row, p, line, chain, formatBytes);
  const user = p.user ?? "";
  if (shown.user !== user) {
    row.user.data = shown.user = user;
    row.userCell.title = user;
  }
  const look = stateLook(p.state);
  if (shown.state !== look) {
    shown.state = look;
    row.ring.className = `${RING} ${look.ring}`;
    row.dot.className = `${DOT} ${look.dot}`;
    row.ring.title = look.title;
    row.state.data = look.word;
    row.stateDot.className = `${STATE_DOT} ${look.dot}`;
  }
  const disk = diskText(p.disk_speed);
  if (shown.disk !== disk) {
    const unknown = disk === "--";
    if (unknown !== (shown.disk === "--")) row.diskCell.title = unknown ? DISK_UNKNOWN_TITLE : "";
    row.disk.data = shown.disk = disk;
  }
}

function writeTree(
  row: Row,
  p: ProcessInfo,
  line: TreeLine | undefined,
  chain: string,
  formatBytes: FormatBytes,
) {
  const shown = row.shown;
  const depth = line?.depth ?? -1;
  if (shown.depth !== depth) {
    shown.depth = depth;
    row.nameBox.style.paddingLeft = depth > 0 ? `${treeIndent(depth)}rem` : "";
    const marked = depth >= LEVEL_MARK_DEPTH;
    row.level.className = marked ? "tree-level" : "tree-level hidden";
    // Empty when hidden: the row's text is its figures and name alone.
    row.level.textContent = marked ? String(depth + 1) : "";
    if (depth >= 0) row.tr.setAttribute("aria-level", String(depth + 1));
    else row.tr.removeAttribute("aria-level");
  }
  if (shown.chain !== chain) row.nameEl.title = shown.chain = chain;
  const toggle =
    line === undefined ? "none" : line.children === 0 ? "" : line.expanded ? "open" : "closed";
  if (shown.toggle !== toggle) {
    shown.toggle = toggle;
    row.toggle.className = toggle === "none" ? "tree-toggle hidden" : `tree-toggle ${toggle}`;
    if (toggle === "" || toggle === "none") row.tr.removeAttribute("aria-expanded");
    else row.tr.setAttribute("aria-expanded", String(toggle === "open"));
  }
  // Both figures of a parent, whichever the cells show.
  const sums =
    line !== undefined && line.children > 0
      ? `This process: ${percent(p.cpu)}, ${formatBytes(p.memory)}. With its descendants: ${percent(line.subtreeCpu)}, ${formatBytes(line.subtreeMemory)}`
      : "";
  if (shown.sums !== sums) {
    shown.sums = sums;
    row.cpuCell.title = sums;
    row.memoryCell.title = sums;
  }
}
