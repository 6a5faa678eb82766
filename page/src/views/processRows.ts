// The body of the process table, kept by hand rather than by the component renderer: a sample
// of a thousand processes must be taken in within a few milliseconds. Every process has its place
// and the body is as tall as all of them, but only the rows in and near the view exist in the
// document: a thousand laid-out rows cost more than the whole budget. Those rows stay put and
// show whichever processes are at their places now, writing only the texts that changed; moving
// or creating rows as processes change places would cost a style pass for each.
import type { ProcessInfo } from "../metrics";
import { formatRate, percent, type FormatBytes } from "../format";
import { cpuColorClass } from "./processTable";
import { processKey, type ProcessKey } from "./processActions";
import type { TreeLine } from "./processTree";

const FIGURE = "py-2.5 pr-4 text-right font-mono tabular-nums";
// A row shows another process as soon as the order changes, so its load colour must not fade
// from the previous one's.
const CPU_FIGURE = `${FIGURE} transition-none`;
/** A tree level's indent, in rem. */
export const INDENT_REM = 0.75;
/** The mark before a figure that sums a collapsed process's subtree. */
export const SUBTREE_MARK = "\u03a3 ";

/** Every row is this tall, its bottom border included, so that a row's place is its index times this. */
export const ROW_HEIGHT = 41;
/** Rows kept beyond each edge of the view, so that a fast scroll does not show blank space. */
const OVERSCAN = 8;

/** The Network cell's text and tooltip: neither system counts traffic per process for a user. */
export const NETWORK_TEXT = "--";
export const NETWORK_TITLE = "Not measured: the system keeps no per-process network counters";
/** The Disk cell of a process whose counters cannot be read. */
export const DISK_UNKNOWN_TITLE = "Not readable for this process";

interface StateLook {
  title: string;
  ring: string;
  dot: string;
}
const STATE_LOOKS: Record<string, StateLook> = {
  running: { title: "Running", ring: "bg-hv-success/10", dot: "bg-hv-success" },
  sleeping: { title: "Sleeping", ring: "bg-hv-success/10", dot: "bg-hv-success" },
  disk_wait: { title: "Waiting for a device", ring: "bg-hv-success/10", dot: "bg-hv-success" },
  idle: { title: "Idle", ring: "bg-hv-success/10", dot: "bg-hv-success" },
  stopped: { title: "Stopped", ring: "bg-hv-warning/10", dot: "bg-hv-warning" },
  zombie: { title: "Zombie: ended, not yet collected", ring: "bg-hv-error/10", dot: "bg-hv-error" },
};
// A sample without states (an older native side) shows the plain dot it always did.
const NO_STATE: StateLook = { title: "", ring: "bg-hv-success/10", dot: "bg-hv-success" };

/** How the Status cell shows a process state: its tooltip and the colours of ring and dot. */
export function stateLook(state: string | undefined): StateLook {
  return (
    (state !== undefined && Object.hasOwn(STATE_LOOKS, state) && STATE_LOOKS[state]) || NO_STATE
  );
}

const RING = "flex size-5 items-center justify-center rounded-full";
const DOT = "size-2 rounded-full";

/** The Disk cell's text: the read + write rate, or "--" when the process's counters are unknown. */
export function diskText(speed: number | null | undefined): string {
  return typeof speed === "number" && Number.isFinite(speed) ? formatRate(speed) : "--";
}

export const ROW_CLASS =
  "process-row border-b border-hv-border-subtle/50 hover:bg-hv-surface-hover";

function rowTemplate(doc: Document): HTMLTableRowElement {
  const tr = doc.createElement("tr");
  tr.className = ROW_CLASS;
  tr.setAttribute("aria-selected", "false");
  tr.innerHTML =
    `<td class="overflow-hidden px-2 py-2.5"><div class="flex min-w-0 items-center gap-2">` +
    `<span class="tree-toggle hidden" data-action="toggle"></span>` +
    `<span class="flex size-5 shrink-0 items-center justify-center rounded bg-hv-bg-secondary text-[10px] font-medium text-hv-text-muted"> </span>` +
    `<span class="max-w-[200px] truncate font-medium text-hv-text-main"> </span></div></td>` +
    `<td class="flex items-center justify-center py-2.5"><span class="${RING} ${NO_STATE.ring}">` +
    `<span class="${DOT} ${NO_STATE.dot}"></span></span></td>` +
    `<td class="${CPU_FIGURE}"> </td>` +
    `<td class="${FIGURE} text-hv-text-secondary"> </td>` +
    `<td class="${FIGURE} text-hv-text-muted"> </td>` +
    `<td class="${FIGURE} text-hv-text-muted" title="${NETWORK_TITLE}">${NETWORK_TEXT}</td>` +
    `<td class="user-cell truncate py-2.5 pr-4 text-hv-text-secondary"> </td>`;
  return tr;
}

interface Row {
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
  memoryCell: HTMLElement;
  userCell: HTMLElement;
  user: Text;
  shown: {
    name: string;
    cpu: string;
    cpuClass: string;
    memory: string;
    state: StateLook | null;
    disk: string;
    rowIndex: number;
    selected: boolean;
    user: string;
    /** -1 in the flat list. */
    depth: number;
    /** "none" in the flat list, "" without children, else "open" or "closed". */
    toggle: string;
    sums: string;
  };
}

/** A row's button; `action` tells the body's click which one it was. */
function rowButton(doc: Document, action: string, label: string, look: string): HTMLButtonElement {
  const button = doc.createElement("button");
  button.type = "button";
  button.dataset.action = action;
  button.className = `shrink-0 cursor-pointer rounded border px-2 py-0.5 text-xs font-medium ${look}`;
  button.textContent = label;
  return button;
}

const endButton = (doc: Document) =>
  rowButton(
    doc,
    "end",
    "End process",
    "ml-auto border-hv-error/40 text-hv-error hover:bg-hv-error/10",
  );
const detailsButton = (doc: Document) =>
  rowButton(
    doc,
    "details",
    "Details",
    "ml-auto border-hv-border text-hv-text-secondary hover:bg-hv-surface-hover",
  );

function firstCharacter(name: string): string {
  const code = name.codePointAt(0);
  return code === undefined ? "" : String.fromCodePoint(code).toUpperCase();
}

export class ProcessRows {
  /** The rows in the document, top to bottom. */
  private readonly drawn: Row[] = [];
  private list: readonly ProcessInfo[] = [];
  /** The tree's lines, one for each entry of `list`, in tree mode; null for the flat list. */
  private lines: readonly TreeLine[] | null = null;
  /** The list index of the first drawn row. */
  private start = 0;
  private selected: ProcessKey | null = null;
  /** The button that the selected row shows, moved to whichever row shows that process. */
  private readonly endButton: HTMLButtonElement;
  /** The selected row's button that opens its details, beside End process. */
  private readonly detailsButton: HTMLButtonElement;
  /** The same button on the row under the pointer, so that one click on it and one on End do. */
  private readonly hoverButton: HTMLButtonElement;
  // The view's scroll position and height, read on scroll and resize only: reading them while a
  // sample is taken in would force a layout before the rows are even written.
  private scrollTop = 0;
  private viewHeight = 0;
  private formatBytes: FormatBytes = String;
  private readonly template: HTMLTableRowElement;
  private readonly emptyRow: HTMLTableRowElement;
  private readonly emptyText: Text;

  constructor(
    private readonly body: HTMLTableSectionElement,
    private readonly scroller: HTMLElement,
  ) {
    const doc = body.ownerDocument;
    this.template = rowTemplate(doc);
    this.emptyRow = doc.createElement("tr");
    this.emptyRow.className = "empty-row";
    this.emptyRow.innerHTML = `<td colspan="7" class="py-8 text-center text-sm text-hv-text-muted" data-testid="empty-row"></td>`;
    this.emptyText = doc.createTextNode("");
    this.emptyRow.firstChild!.appendChild(this.emptyText);
    this.endButton = endButton(doc);
    this.detailsButton = detailsButton(doc);
    // End process sits at the right edge; Details just before it.
    this.endButton.classList.replace("ml-auto", "ml-1");
    this.hoverButton = endButton(doc);
    this.measure();
  }

  measure() {
    this.scrollTop = this.scroller.scrollTop;
    this.viewHeight = this.scroller.clientHeight;
  }

  private create(): Row {
    const tr = this.template.cloneNode(true) as HTMLTableRowElement;
    const [nameCell, statusCell, cpuCell, memoryCell, diskCell, , userCell] = Array.from(
      tr.children,
    ) as HTMLElement[];
    const nameBox = nameCell.firstElementChild as HTMLElement;
    const [toggle, badgeEl, nameEl] = Array.from(nameBox.children) as HTMLElement[];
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
      memoryCell,
      userCell,
      user: userCell.firstChild as Text,
      shown: {
        name: "\u0000",
        cpu: "",
        cpuClass: "",
        memory: "",
        state: null,
        disk: "",
        rowIndex: 0,
        selected: false,
        user: "\u0000",
        depth: -1,
        toggle: "none",
        sums: "",
      },
    };
  }

  private write(row: Row, p: ProcessInfo, formatBytes: FormatBytes, line: TreeLine | undefined) {
    const shown = row.shown;
    if (shown.name !== p.name) {
      shown.name = p.name;
      row.name.data = p.name;
      row.badge.data = firstCharacter(p.name);
      row.nameEl.title = p.name;
    }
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
    this.writeTree(row, p, line, formatBytes);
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
    }
    const disk = diskText(p.disk_speed);
    if (shown.disk !== disk) {
      const unknown = disk === "--";
      if (unknown !== (shown.disk === "--")) row.diskCell.title = unknown ? DISK_UNKNOWN_TITLE : "";
      row.disk.data = shown.disk = disk;
    }
    const selected = this.selected !== null && processKey(p) === this.selected;
    if (shown.selected !== selected) {
      shown.selected = selected;
      row.tr.setAttribute("aria-selected", String(selected));
      if (selected) row.nameEl.parentElement!.append(this.detailsButton, this.endButton);
    }
  }

  private writeTree(
    row: Row,
    p: ProcessInfo,
    line: TreeLine | undefined,
    formatBytes: FormatBytes,
  ) {
    const shown = row.shown;
    const depth = line?.depth ?? -1;
    if (shown.depth !== depth) {
      shown.depth = depth;
      row.nameBox.style.paddingLeft = depth > 0 ? `${depth * INDENT_REM}rem` : "";
    }
    const toggle =
      line === undefined ? "none" : line.children === 0 ? "" : line.expanded ? "open" : "closed";
    if (shown.toggle !== toggle) {
      shown.toggle = toggle;
      row.toggle.className = toggle === "none" ? "tree-toggle hidden" : `tree-toggle ${toggle}`;
      if (toggle === "") row.tr.removeAttribute("aria-expanded");
      else if (toggle !== "none") row.tr.setAttribute("aria-expanded", String(toggle === "open"));
      else row.tr.removeAttribute("aria-expanded");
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

  /** Puts the hover button on the drawn row that holds `node`, or takes it away (null). */
  hover(node: Node | null) {
    const tr = node instanceof Element ? node.closest("tr") : null;
    const row = this.drawn.find((r) => r.tr === tr);
    if (!row || row.shown.selected) this.hoverButton.remove();
    else if (this.hoverButton.parentElement !== row.nameEl.parentElement)
      row.nameEl.parentElement!.appendChild(this.hoverButton);
  }

  /** The process that the drawn row holding `node` shows, or null outside the rows. */
  processAt(node: Node | null): ProcessInfo | null {
    const tr = node instanceof Element ? node.closest("tr") : null;
    const index = this.drawn.findIndex((row) => row.tr === tr);
    return index < 0 ? null : (this.list[this.start + index] ?? null);
  }

  /** The tree line that the drawn row holding `node` shows; undefined in the flat list. */
  lineAt(node: Node | null): TreeLine | undefined {
    const tr = node instanceof Element ? node.closest("tr") : null;
    const index = this.drawn.findIndex((row) => row.tr === tr);
    return index < 0 ? undefined : this.lines?.[this.start + index];
  }

  /** The drawn row that shows list index `index`, if it is drawn. */
  rowElement(index: number): HTMLTableRowElement | null {
    return this.drawn[index - this.start]?.tr ?? null;
  }

  /** Shows `list` in its order; with no rows, one row across the table holding `emptyText`. */
  update(
    list: readonly ProcessInfo[],
    formatBytes: FormatBytes,
    emptyText: string,
    selected: ProcessKey | null = null,
    lines: readonly TreeLine[] | null = null,
  ) {
    this.list = list;
    this.lines = lines;
    this.formatBytes = formatBytes;
    this.selected = selected;
    this.draw();
    if (list.length > 0 && this.drawn.length === 0) {
      // The list shrank below the old scroll position, which the browser now pulls back: read it
      // again rather than show an empty table until the next scroll.
      this.measure();
      this.draw();
    }
    if (list.length === 0) {
      this.emptyText.data = emptyText;
      if (this.emptyRow.parentNode !== this.body) this.body.appendChild(this.emptyRow);
    } else if (this.emptyRow.parentNode) {
      this.emptyRow.remove();
    }
  }

  /** Draws the rows that the view shows now; called again, after measure(), on every scroll and resize. */
  draw() {
    const total = this.list.length;
    const top = this.scrollTop;
    const height = this.viewHeight;
    const first = Math.max(0, Math.floor(top / ROW_HEIGHT) - OVERSCAN);
    const end = Math.min(total, Math.ceil((top + height) / ROW_HEIGHT) + OVERSCAN);
    const start = Math.min(first, end);
    this.body.style.paddingTop = `${start * ROW_HEIGHT}px`;
    this.body.style.paddingBottom = `${(total - end) * ROW_HEIGHT}px`;
    this.place(this.list.slice(start, end), start);
  }

  private place(list: readonly ProcessInfo[], start: number) {
    this.start = start;
    const drawn = this.drawn;
    while (drawn.length > list.length) drawn.pop()!.tr.remove();
    while (drawn.length < list.length) {
      const row = this.create();
      this.body.insertBefore(row.tr, this.emptyRow.parentNode === this.body ? this.emptyRow : null);
      drawn.push(row);
    }
    for (let i = 0; i < list.length; i++) {
      const row = drawn[i];
      this.write(row, list[i], this.formatBytes, this.lines?.[start + i]);
      // Assistive tools learn each drawn row's place among all of them (the header row is 1).
      const rowIndex = start + i + 2;
      if (row.shown.rowIndex !== rowIndex)
        row.tr.setAttribute("aria-rowindex", String((row.shown.rowIndex = rowIndex)));
    }
    // write() moved the button to the selected row; with that row out of view it goes too. The
    // selected row needs no second one.
    if (this.endButton.parentNode && !drawn.some((row) => row.shown.selected)) {
      this.endButton.remove();
      this.detailsButton.remove();
    }
    if (this.hoverButton.closest("tr")?.getAttribute("aria-selected") === "true")
      this.hoverButton.remove();
  }
}
