// The body of the process table, kept by hand rather than by the component renderer: a sample
// of a thousand processes must be taken in within a few milliseconds. Every process has its place
// and the body is as tall as all of them, but only the rows in and near the view exist in the
// document: a thousand laid-out rows cost more than the whole budget. Those rows stay put and
// show whichever processes are at their places now, writing only the texts that changed; moving
// or creating rows as processes change places would cost a style pass for each.
import type { ProcessInfo } from "../metrics";
import type { FormatBytes } from "../format";
import { indexOfKey, processKey, type ProcessKey } from "./processKey";
import {
  CHAIN_SEPARATOR,
  createRow,
  ROW_HEIGHT,
  rowTemplate,
  writeRow,
  type Row,
} from "./processRow";
import { RowActions } from "./rowActions";
import { chainOf, type TreeLine } from "./processTree";

/** Rows kept beyond each edge of the view, so that a fast scroll does not show blank space. */
const OVERSCAN = 8;
/** The selected row's id, which the grid names as its active row. */
export const SELECTED_ROW_ID = "selected-process";

/** Why ending a process will be refused, or null; asked only for the rows that offer End. */
export type Refusal = (p: ProcessInfo) => string | null;

export class ProcessRows {
  /** The rows in the document, top to bottom. */
  private readonly drawn: Row[] = [];
  private list: readonly ProcessInfo[] = [];
  /** The tree's lines, one for each entry of `list`, in tree mode; null for the flat list. */
  private lines: readonly TreeLine[] | null = null;
  /** The list index of the first drawn row. */
  private start = 0;
  private selected: ProcessKey | null = null;
  /** The picked rows' processes; null while only the selected one is. */
  private picked: ReadonlySet<ProcessKey> | null = null;
  /** The buttons of the selected row, moved to whichever row shows that process. */
  private readonly selectedActions: RowActions;
  /** The same buttons on the row under the pointer. */
  private readonly hoverActions: RowActions;
  private hovered: Row | null = null;
  private refusal: Refusal = () => null;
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
    this.emptyRow.setAttribute("role", "row");
    this.emptyRow.innerHTML = `<td role="gridcell" colspan="10" class="py-8 text-center text-sm text-hv-text-muted" data-testid="empty-row"></td>`;
    this.emptyText = doc.createTextNode("");
    this.emptyRow.firstChild!.appendChild(this.emptyText);
    this.selectedActions = new RowActions(doc);
    this.hoverActions = new RowActions(doc);
    this.measure();
  }

  measure() {
    this.scrollTop = this.scroller.scrollTop;
    this.viewHeight = this.scroller.clientHeight;
  }

  /** Puts the hover buttons on the drawn row that holds `node`, or takes them away (null). */
  hover(node: Node | null) {
    const tr = node instanceof Element ? node.closest("tr") : null;
    this.hovered = this.drawn.find((r) => r.tr === tr) ?? null;
    this.placeHover();
  }

  private placeHover() {
    const row = this.hovered;
    const p =
      row && this.drawn.includes(row) ? this.list[this.start + this.drawn.indexOf(row)] : null;
    if (!row || !p || row.shown.selected) this.hoverActions.remove();
    else this.hoverActions.place(row.actions, this.refusal(p));
  }

  /** The process that the drawn row holding `node` shows, or null outside the rows. */
  processAt(node: Node | null): ProcessInfo | null {
    const tr = node instanceof Element ? node.closest("tr") : null;
    const index = this.drawn.findIndex((row) => row.tr === tr);
    return index < 0 ? null : (this.list[this.start + index] ?? null);
  }

  /** The drawn row that shows list index `index`, if it is drawn. */
  rowElement(index: number): HTMLTableRowElement | null {
    return this.drawn[index - this.start]?.tr ?? null;
  }

  /**
   * Shows `list` in its order; with no rows, one row across the table holding `emptyText`. A
   * selected row that was in view stays where it was on screen, however the order moved it.
   */
  update(
    list: readonly ProcessInfo[],
    formatBytes: FormatBytes,
    emptyText: string,
    selected: ProcessKey | null = null,
    lines: readonly TreeLine[] | null = null,
    refusal: Refusal = () => null,
    picked: ReadonlySet<ProcessKey> | null = null,
  ) {
    const before = selected === this.selected ? this.selectedInView() : -1;
    this.list = list;
    this.lines = lines;
    this.formatBytes = formatBytes;
    this.selected = selected;
    this.picked = picked;
    this.refusal = refusal;
    this.draw();
    const after = before < 0 ? -1 : indexOfKey(list, selected);
    if (after >= 0 && after !== before) this.scrollBy((after - before) * ROW_HEIGHT);
    else if (list.length > 0 && this.drawn.length === 0) {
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

  /** The selected process's place when its row is on screen now, else -1. */
  private selectedInView(): number {
    const index = indexOfKey(this.list, this.selected);
    const top = index * ROW_HEIGHT;
    const inView = top + ROW_HEIGHT > this.scrollTop && top < this.scrollTop + this.viewHeight;
    return index >= 0 && inView ? index : -1;
  }

  private scrollBy(pixels: number) {
    this.scroller.scrollTop = this.scrollTop + pixels;
    this.measure();
    this.draw();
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
      const row = createRow(this.template);
      this.body.insertBefore(row.tr, this.emptyRow.parentNode === this.body ? this.emptyRow : null);
      drawn.push(row);
    }
    let selectedRow: Row | null = null;
    for (let i = 0; i < list.length; i++) {
      const row = drawn[i];
      const line = this.lines?.[start + i];
      const chain =
        line !== undefined && line.parent >= 0
          ? chainOf(this.lines!, line, CHAIN_SEPARATOR)
          : list[i].name;
      writeRow(row, list[i], this.formatBytes, line, chain);
      if (this.markSelected(row, list[i])) selectedRow = row;
      // Assistive tools learn each drawn row's place among all of them (the header row is 1).
      const rowIndex = start + i + 2;
      if (row.shown.rowIndex !== rowIndex)
        row.tr.setAttribute("aria-rowindex", String((row.shown.rowIndex = rowIndex)));
    }
    this.placeSelected(selectedRow);
    this.placeHover();
  }

  /**
   * Marks `row` picked or not, and selected (where the keyboard is) or not, as it shows `p`; true
   * when it is the selected one.
   */
  private markSelected(row: Row, p: ProcessInfo): boolean {
    const picked = this.picked;
    const key = this.selected !== null || (picked && picked.size > 0) ? processKey(p) : null;
    const selected = key !== null && key === this.selected;
    const chosen = picked ? key !== null && picked.has(key) : selected;
    if (row.shown.selected !== selected) {
      row.shown.selected = selected;
      if (selected) row.tr.id = SELECTED_ROW_ID;
      else row.tr.removeAttribute("id");
    }
    if (row.shown.picked !== chosen) {
      row.shown.picked = chosen;
      row.tr.setAttribute("aria-selected", String(chosen));
    }
    return selected;
  }

  /** The selected row's buttons on it, and the grid's active row; both gone with it out of view. */
  private placeSelected(row: Row | null) {
    if (row) {
      this.selectedActions.place(
        row.actions,
        this.refusal(this.list[this.start + this.drawn.indexOf(row)]),
      );
      this.scroller.setAttribute("aria-activedescendant", SELECTED_ROW_ID);
    } else {
      this.selectedActions.remove();
      this.scroller.removeAttribute("aria-activedescendant");
    }
  }
}
