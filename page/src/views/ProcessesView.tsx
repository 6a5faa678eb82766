import { useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { ChevronDown, ChevronUp, ListTree, Search, X } from "lucide-preact";
import { percent, type FormatBytes } from "../format";
import { useResetWhenHidden } from "../visibility";
import type { ProcessInfo } from "../metrics";
import { ProcessRows, ROW_HEIGHT } from "./processRows";
import { EndNoticeBar, EndProcessDialog, ProcessMenu } from "./EndProcessControls";
import {
  endProcessThroughBridge,
  followNotice,
  movedIndex,
  processKey,
  type EndNotice,
  type EndProcess,
  type ProcessKey,
} from "./processActions";
import {
  DEFAULT_SORT,
  deriveRows,
  nextSort,
  summarize,
  type SortField,
  type SortOrder,
} from "./processTable";
import { buildTree, type TreeLine } from "./processTree";
import {
  describeThroughBridge,
  revealThroughBridge,
  type DescribeProcess,
  type RevealFile,
} from "./processDetails";
import { ProcessDetailsPanel, type DetailsState } from "./ProcessDetailsPanel";

export interface ProcessesViewProps {
  processes: ProcessInfo[];
  formatBytes: FormatBytes;
  /** Sends the request to end a process; the native command by default. */
  endProcess?: EndProcess;
  /** Asks for one process's details; the native command by default. */
  describeProcess?: DescribeProcess;
  /** Shows a file in its folder; the opener's reveal by default. */
  revealFile?: RevealFile;
}

// Built once: a redraw leaves what never changes alone.
const MARKS = {
  asc: <ChevronUp class="size-3" data-mark="asc" />,
  desc: <ChevronDown class="size-3" data-mark="desc" />,
};
const SEARCH_ICON = (
  <Search class="pointer-events-none absolute left-3 top-1/2 size-4 -translate-y-1/2 text-hv-text-muted" />
);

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

type Pick = "select" | "menu" | "end" | "toggle" | "details";

/** The table body, drawn by ProcessRows; the renderer leaves its rows alone. */
function ProcessBody(props: {
  rows: ProcessInfo[];
  lines: TreeLine[] | null;
  formatBytes: FormatBytes;
  emptyText: string;
  selected: ProcessKey | null;
  scroller: { current: HTMLElement | null };
  table: { current: ProcessRows | null };
  onPick: (p: ProcessInfo, how: Pick, e: MouseEvent) => void;
}) {
  const bodyRef = useRef<HTMLTableSectionElement>(null);
  const table = props.table;
  useLayoutEffect(() => {
    const rows = new ProcessRows(bodyRef.current!, props.scroller.current!);
    table.current = rows;
    const scroller = props.scroller.current!;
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
    );
  }, [props.rows, props.lines, props.formatBytes, props.emptyText, props.selected]);
  const pick = (how: "select" | "menu") => (e: MouseEvent) => {
    const p = table.current?.processAt(e.target as Node);
    if (!p) return;
    const action = (e.target as Element).closest?.("[data-action]")?.getAttribute("data-action");
    const acts = action === "end" || action === "toggle" || action === "details";
    props.onPick(p, how === "select" && acts ? action : how, e);
  };
  return (
    <tbody
      ref={bodyRef}
      class="block text-sm"
      onClick={pick("select")}
      onContextMenu={pick("menu")}
      onMouseOver={(e) => table.current?.hover(e.target as Node)}
      onMouseLeave={() => table.current?.hover(null)}
    />
  );
}

export function ProcessesView({
  processes,
  formatBytes,
  endProcess = endProcessThroughBridge,
  describeProcess = describeThroughBridge,
  revealFile = revealThroughBridge,
}: ProcessesViewProps) {
  const [order, setOrder] = useState<SortOrder>(DEFAULT_SORT);
  const [query, setQuery] = useState("");
  const [treeMode, setTreeMode] = useState(false);
  const [collapsed, setCollapsed] = useState<ReadonlySet<ProcessKey>>(() => new Set());
  const lines = useMemo(
    () => (treeMode ? buildTree(processes, query, order, collapsed) : null),
    [treeMode, processes, query, order, collapsed],
  );
  const rows = useMemo(
    () => (lines ? lines.map((l) => l.process) : deriveRows(processes, query, order)),
    [lines, processes, query, order],
  );
  const scrollRef = useRef<HTMLDivElement>(null);
  const table = useRef<ProcessRows | null>(null);
  const [selected, setSelected] = useState<ProcessKey | null>(null);
  const [menu, setMenu] = useState<{ x: number; y: number; process: ProcessInfo } | null>(null);
  const [confirming, setConfirming] = useState<ProcessInfo | null>(null);
  const [notice, setNotice] = useState<EndNotice | null>(null);
  const [details, setDetails] = useState<{
    key: ProcessKey;
    picked: ProcessInfo;
    state: DetailsState;
  } | null>(null);
  // The panel's process in the latest sample; null once it is no longer listed.
  const detailed = useMemo(
    () => (details ? (processes.find((p) => processKey(p) === details.key) ?? null) : null),
    [details?.key, processes],
  );
  const latest = useRef(processes);
  latest.current = processes;
  const request = useRef(0);
  const selectedIndex = selected === null ? -1 : rows.findIndex((p) => processKey(p) === selected);
  useResetWhenHidden(() => {
    setOrder(DEFAULT_SORT);
    setQuery("");
    setTreeMode(false);
    setCollapsed(new Set());
    setSelected(null);
    setMenu(null);
    setConfirming(null);
    setNotice(null);
    setDetails(null);
    request.current++; // an answer still on its way belongs to the view as it was
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  });

  // Each sample tells whether a process that was asked to end has gone.
  useEffect(() => setNotice((n) => n && followNotice(n, processes)), [processes]);

  const focusTable = () => scrollRef.current?.focus({ preventScroll: true });
  const dismissMenu = useCallback(() => {
    setMenu(null);
    scrollRef.current?.focus({ preventScroll: true });
  }, []);

  const confirmed = async (p: ProcessInfo, force: boolean) => {
    setConfirming(null);
    focusTable();
    const id = ++request.current;
    const base = { key: processKey(p), name: p.name, pid: p.pid, force };
    setNotice({ ...base, state: "sending" });
    try {
      await endProcess(p, force);
      // Only a sample taken after the answer tells whether it has gone.
      if (id === request.current) setNotice({ ...base, state: "asked", seenIn: latest.current });
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      if (id === request.current) setNotice({ ...base, state: "refused", reason });
    }
  };

  // The details are read once, when asked for; the panel follows the process in each sample.
  const openDetails = (p: ProcessInfo) => {
    const key = processKey(p);
    setDetails({ key, picked: p, state: { kind: "loading" } });
    const settle = (state: DetailsState) =>
      setDetails((d) => (d && d.key === key ? { ...d, state } : d));
    describeProcess(p).then(
      (answer) => settle(answer.ended ? { kind: "ended" } : { kind: "shown", details: answer }),
      (error) =>
        settle({ kind: "failed", reason: error instanceof Error ? error.message : String(error) }),
    );
  };

  const toggleOpen = (p: ProcessInfo, open: boolean) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (open) next.delete(processKey(p));
      else next.add(processKey(p));
      return next;
    });

  const onPick = (p: ProcessInfo, how: Pick, e: MouseEvent) => {
    setSelected(processKey(p));
    focusTable();
    if (how === "details") {
      openDetails(p);
    } else if (how === "toggle") {
      const line = lines?.find((l) => l.process === p);
      if (line && line.children > 0) toggleOpen(p, !line.expanded);
    } else if (how === "menu") {
      e.preventDefault();
      setMenu({ x: e.clientX, y: e.clientY, process: p });
    } else if (how === "end") {
      setConfirming(p);
    }
  };

  // The selected row in view: below the sticky header and above the bottom edge.
  const reveal = (index: number) => {
    const scroller = scrollRef.current!;
    const header = scroller.querySelector("thead")?.getBoundingClientRect().height ?? 0;
    const top = index * ROW_HEIGHT;
    if (top < scroller.scrollTop) scroller.scrollTop = top;
    else if (header + top + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight)
      scroller.scrollTop = header + top + ROW_HEIGHT - scroller.clientHeight;
  };

  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return; // typing in the header's buttons, say
    const scroller = scrollRef.current!;
    const page = Math.max(1, Math.floor(scroller.clientHeight / ROW_HEIGHT) - 2);
    const moved = movedIndex(e.key, selectedIndex, rows.length, page);
    if (moved !== null) {
      e.preventDefault();
      setSelected(processKey(rows[moved]));
      reveal(moved);
      return;
    }
    if (selectedIndex < 0) return;
    const p = rows[selectedIndex];
    const line = lines?.[selectedIndex];
    if (line && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
      e.preventDefault();
      // Left closes an open process, else goes to its parent; Right opens a closed one, else goes
      // to its first child.
      const left = e.key === "ArrowLeft";
      if (line.children > 0 && line.expanded === left) toggleOpen(p, !left);
      else {
        const to = left ? line.parent : line.children > 0 ? selectedIndex + 1 : -1;
        if (to >= 0) {
          setSelected(processKey(rows[to]));
          reveal(to);
        }
      }
    } else if (e.key === "Enter") {
      e.preventDefault();
      openDetails(p);
    } else if (e.key === "Delete") {
      e.preventDefault();
      setConfirming(p);
    } else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) {
      e.preventDefault();
      reveal(selectedIndex);
      const box = table.current?.rowElement(selectedIndex)?.getBoundingClientRect();
      setMenu({ x: (box?.left ?? 0) + 32, y: box?.bottom ?? 0, process: p });
    } else if (e.key === "Escape") {
      setSelected(null);
    }
  };
  const summary = summarize(processes);
  const onSort = (field: SortField) => setOrder((current) => nextSort(current, field));
  const ariaSort = (field: SortField) =>
    order.field === field ? (order.direction === "asc" ? "ascending" : "descending") : undefined;
  // Header cells centre their content so that plain labels and sort buttons sit on one line.
  const th = "flex items-center py-3 px-4 font-medium";

  return (
    <div class="absolute inset-0 flex flex-col overflow-hidden p-6" data-testid="processes-view">
      <div class="flex shrink-0 contain-content items-center justify-between gap-6 rounded-t-xl border-b border-hv-border-subtle bg-hv-surface px-6 py-4">
        <div class="flex gap-6">
          {(
            [
              ["CPU", percent(summary.cpu), "text-hv-primary"],
              ["Memory", formatBytes(summary.memory), "text-hv-secondary"],
              ["Processes", String(summary.count), "text-hv-text-main"],
            ] as const
          ).map(([label, value, color]) => (
            <div key={label}>
              <div class="text-xs uppercase tracking-wider text-hv-text-muted">{label}</div>
              <div
                class={`text-lg font-semibold tabular-nums ${color}`}
                data-testid={`summary-${label.toLowerCase()}`}
              >
                {value}
              </div>
            </div>
          ))}
        </div>
        <div class="flex items-center gap-2">
          <button
            type="button"
            aria-pressed={treeMode}
            data-testid="tree-toggle"
            title={treeMode ? "Show the processes as a list" : "Show each process under its parent"}
            onClick={() => setTreeMode((on) => !on)}
            class={`flex items-center gap-1.5 rounded-lg border px-3 py-2 text-sm ${
              treeMode
                ? "border-hv-primary bg-hv-primary/10 text-hv-primary"
                : "border-hv-border bg-hv-bg-main text-hv-text-muted hover:text-hv-text-main"
            }`}
          >
            <ListTree class="size-4" />
            Tree
          </button>
          <div class="relative">
            {SEARCH_ICON}
            <input
              type="text"
              value={query}
              onInput={(e) => setQuery((e.currentTarget as HTMLInputElement).value)}
              placeholder="Find a process..."
              aria-label="Find a process"
              spellcheck={false}
              class="w-64 rounded-lg border border-hv-border bg-hv-bg-main py-2 pl-9 pr-8 text-sm text-hv-text-main placeholder:text-hv-text-muted focus:border-hv-primary focus:outline-none focus:ring-1 focus:ring-hv-primary/20"
            />
            {query !== "" && (
              <button
                type="button"
                aria-label="Clear the search"
                onClick={() => setQuery("")}
                class="absolute right-2 top-1/2 -translate-y-1/2 rounded p-1 hover:bg-hv-surface"
              >
                <X class="size-3 text-hv-text-muted" />
              </button>
            )}
          </div>
        </div>
      </div>
      <div class="min-h-0 flex-1 contain-content overflow-hidden rounded-b-xl border border-t-0 border-hv-border-subtle bg-hv-surface">
        <div
          ref={scrollRef}
          class="h-full overflow-y-auto focus:outline-none"
          data-testid="process-scroll"
          tabIndex={0}
          aria-label={
            treeMode
              ? "Processes: arrow keys select, Left and Right close and open, Enter shows details, Delete ends the selected process"
              : "Processes: arrow keys select, Enter shows details, Delete ends the selected process"
          }
          onKeyDown={onKeyDown}
        >
          <table class="block w-full border-collapse text-left" aria-rowcount={rows.length + 1}>
            <thead class="sticky top-0 z-10 block bg-hv-surface text-xs uppercase text-hv-text-muted">
              <tr class="process-grid border-b border-hv-border-subtle">
                <th class={th} aria-sort={ariaSort("name")}>
                  <SortHeader field="name" label="Name" order={order} onSort={onSort} />
                </th>
                <th class="flex items-center justify-center px-2 py-3 font-medium">Status</th>
                <th class={`${th} justify-end text-right`} aria-sort={ariaSort("cpu")}>
                  <SortHeader field="cpu" label="CPU" align="right" order={order} onSort={onSort} />
                </th>
                <th class={`${th} justify-end text-right`} aria-sort={ariaSort("memory")}>
                  <SortHeader
                    field="memory"
                    label="Memory"
                    align="right"
                    order={order}
                    onSort={onSort}
                  />
                </th>
                <th class={`${th} justify-end text-right`}>Disk</th>
                <th class={`${th} justify-end text-right`}>Network</th>
                <th class={`${th} user-cell`}>User</th>
              </tr>
            </thead>
            <ProcessBody
              rows={rows}
              lines={lines}
              formatBytes={formatBytes}
              emptyText={query !== "" ? "No processes found" : ""}
              selected={selectedIndex < 0 ? null : selected}
              scroller={scrollRef}
              table={table}
              onPick={onPick}
            />
          </table>
        </div>
      </div>
      {menu && (
        <ProcessMenu
          x={menu.x}
          y={menu.y}
          onClose={dismissMenu}
          onEnd={() => {
            setMenu(null);
            setConfirming(menu.process);
          }}
          onDetails={() => {
            setMenu(null);
            openDetails(menu.process);
          }}
        />
      )}
      {details && (
        <ProcessDetailsPanel
          picked={details.picked}
          current={detailed}
          state={details.state}
          processes={processes}
          formatBytes={formatBytes}
          onSelect={(parent) => {
            setSelected(processKey(parent));
            const index = rows.findIndex((r) => processKey(r) === processKey(parent));
            if (index >= 0) reveal(index);
            openDetails(parent);
          }}
          onReveal={(path) => void revealFile(path).catch(() => {})}
          onClose={() => {
            setDetails(null);
            focusTable();
          }}
        />
      )}
      {confirming && (
        <EndProcessDialog
          process={confirming}
          onEnd={(force) => void confirmed(confirming, force)}
          onCancel={() => {
            setConfirming(null);
            focusTable();
          }}
        />
      )}
      {notice && <EndNoticeBar notice={notice} onDismiss={() => setNotice(null)} />}
    </div>
  );
}
