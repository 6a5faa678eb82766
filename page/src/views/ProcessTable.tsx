// The process table: its sortable header and its body, which ProcessRows draws by hand.
import type { ComponentChildren, Ref } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { ChevronDown, ChevronUp } from "lucide-preact";
import type { FormatBytes } from "../format";
import type { ProcessInfo } from "../metrics";
import type { ProcessKey } from "./processKey";
import { ProcessRows, type Refusal } from "./processRows";
import type { SortField, SortOrder } from "./processOrder";
import type { TreeLine } from "./processTree";
import type { RowAction } from "./rowActions";

// Built once: a redraw leaves what never changes alone.
const MARKS = {
  asc: <ChevronUp class="size-3" data-mark="asc" />,
  desc: <ChevronDown class="size-3" data-mark="desc" />,
};

export function SortHeader(props: {
  field: SortField;
  label: string;
  align?: "left" | "right";
  order: SortOrder;
  onSort: (field: SortField) => void;
}) {
  const active = props.order.field === props.field;
  return (
    <button
      type="button"
      data-sort={props.field}
      onClick={() => props.onSort(props.field)}
      class={`inline-flex cursor-pointer select-none items-center gap-1 align-middle uppercase hover:text-hv-primary ${
        props.align === "right" ? "flex-row-reverse" : ""
      }`}
    >
      <span>{props.label}</span>
      <span class="flex size-4 items-center justify-center">
        {active && MARKS[props.order.direction]}
      </span>
    </button>
  );
}

/** What a click or a press on a row asks for. */
export type RowPick = "select" | "menu" | "toggle" | RowAction;

function HeaderRow(props: { order: SortOrder; onSort: (field: SortField) => void }) {
  const { order, onSort } = props;
  const ariaSort = (field: SortField) =>
    order.field === field ? (order.direction === "asc" ? "ascending" : "descending") : undefined;
  // Header cells centre their content so that plain labels and sort buttons sit on one line.
  const th = "flex items-center py-3 px-4 font-medium";
  const cell = (kind: string, children: ComponentChildren, field?: SortField) => (
    <th role="columnheader" class={`${th} ${kind}`} aria-sort={field && ariaSort(field)}>
      {children}
    </th>
  );
  const sort = (field: SortField, label: string, align?: "right") => (
    <SortHeader field={field} label={label} align={align} order={order} onSort={onSort} />
  );
  const right = "justify-end text-right";
  return (
    <tr role="row" class="process-grid border-b border-hv-border-subtle">
      {cell("", sort("name", "Name"), "name")}
      <th
        role="columnheader"
        class="status-cell flex items-center justify-center px-2 py-3 font-medium"
      >
        Status
      </th>
      {cell(right, sort("cpu", "CPU", "right"), "cpu")}
      {cell(right, sort("memory", "Memory", "right"), "memory")}
      {cell(`disk-cell ${right}`, "Disk")}
      {cell(`network-cell ${right}`, "Network")}
      {cell("user-cell", "User")}
      {cell(`pid-cell ${right}`, "PID")}
      {cell("state-cell", "State")}
      {cell("process-actions self-stretch", <span class="sr-only">Actions</span>)}
    </tr>
  );
}

export interface TableBody {
  rows: ProcessInfo[];
  lines: TreeLine[] | null;
  formatBytes: FormatBytes;
  emptyText: string;
  selected: ProcessKey | null;
  /** Every picked row's process; the selected one is where the keyboard is. */
  picked: ReadonlySet<ProcessKey>;
  refusal: Refusal;
  table: { current: ProcessRows | null };
  onPick: (p: ProcessInfo, how: RowPick, e: MouseEvent) => void;
}

/** The table body, drawn by ProcessRows; the renderer leaves its rows alone. */
function ProcessBody(props: TableBody & { scroller: { current: HTMLElement | null } }) {
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const table = props.table;
  useLayoutEffect(() => {
    const scroller = props.scroller.current!;
    const rows = new ProcessRows(bodyRef.current!, scroller);
    table.current = rows;
    const redraw = () => {
      // A view kept hidden measures 0 by 0: its rows stay for when it is shown.
      if (scroller.clientWidth === 0 && scroller.clientHeight === 0) return;
      rows.measure();
      rows.draw();
    };
    scroller.addEventListener("scroll", redraw, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(redraw);
    observer?.observe(scroller);
    return () => {
      scroller.removeEventListener("scroll", redraw);
      observer?.disconnect();
    };
  }, []);
  useLayoutEffect(() => {
    table.current!.update(
      props.rows,
      props.formatBytes,
      props.emptyText,
      props.selected,
      props.lines,
      props.refusal,
      props.picked,
    );
  }, [
    props.rows,
    props.lines,
    props.formatBytes,
    props.emptyText,
    props.selected,
    props.refusal,
    props.picked,
  ]);
  // The process under the pointer when the button went down: a sample that re-sorts the rows
  // before it comes up must not turn the click into one on another process.
  const pressed = useRef<ProcessInfo | null>(null);
  const pick = (how: "select" | "menu") => (e: MouseEvent) => {
    const p = (how === "select" && pressed.current) || table.current?.processAt(e.target as Node);
    pressed.current = null;
    if (!p) return;
    const action = (e.target as Element).closest?.("[data-action]")?.getAttribute("data-action");
    const acts = action === "end" || action === "toggle" || action === "details";
    props.onPick(p, how === "select" && acts ? action : how, e);
  };
  return (
    <tbody
      ref={bodyRef}
      role="rowgroup"
      class="block text-sm"
      onMouseDown={(e) => (pressed.current = table.current?.processAt(e.target as Node) ?? null)}
      onClick={pick("select")}
      onContextMenu={pick("menu")}
      onMouseOver={(e) => table.current?.hover(e.target as Node)}
      onMouseLeave={() => table.current?.hover(null)}
    />
  );
}

export function ProcessTable(props: {
  treeMode: boolean;
  order: SortOrder;
  onSort: (field: SortField) => void;
  body: TableBody;
  scrollRef: Ref<HTMLDivElement> & { current: HTMLDivElement | null };
  onKeyDown: (e: KeyboardEvent) => void;
}) {
  const { treeMode } = props;
  return (
    <div class="process-table min-h-0 flex-1 contain-content overflow-hidden rounded-b-xl border border-t-0 border-hv-border-subtle bg-hv-surface">
      <div
        ref={props.scrollRef}
        role={treeMode ? "treegrid" : "grid"}
        aria-multiselectable="true"
        aria-rowcount={props.body.rows.length + 1}
        class="h-full overflow-y-auto focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-hv-primary"
        data-testid="process-scroll"
        tabIndex={0}
        aria-label={
          treeMode
            ? "Processes: arrow keys select, Shift with them or Ctrl+A selects several, Left and Right close and open, Enter shows details, Delete ends the selected processes"
            : "Processes: arrow keys select, Shift with them or Ctrl+A selects several, Enter shows details, Delete ends the selected processes"
        }
        onKeyDown={props.onKeyDown}
      >
        <table
          role="presentation"
          class={`block w-full border-collapse text-left ${treeMode ? "tree-mode" : ""}`}
        >
          <thead
            role="rowgroup"
            class="sticky top-0 z-10 block bg-hv-surface text-xs uppercase text-hv-text-muted"
          >
            <HeaderRow order={props.order} onSort={props.onSort} />
          </thead>
          <ProcessBody {...props.body} scroller={props.scrollRef} />
        </table>
      </div>
    </div>
  );
}
