import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import type { FormatBytes } from "../format";
import { useOnScreen, useResetWhenHidden } from "../visibility";
import type { ProcessInfo } from "../metrics";
import { EndNoticeBar, EndProcessDialog, ProcessMenu } from "./EndProcessControls";
import { ActionDialog } from "./ActionDialog";
import { endProcessThroughBridge, endRefusal, type EndProcess } from "./endRequest";
import { actRefusal } from "./processActions";
import { indexOfKey, processKey, type ProcessKey } from "./processKey";
import { DEFAULT_SORT, deriveRows, nextSort, type SortField, type SortOrder } from "./processOrder";
import { buildTree, subtreeOf } from "./processTree";
import {
  describeThroughBridge,
  revealThroughBridge,
  type DescribeProcess,
  type RevealFile,
} from "./processDetails";
import { ProcessDetailsPanel, type DetailsState } from "./ProcessDetailsPanel";
import type { ReadHoldings } from "./processHoldings";
import { ProcessRows } from "./processRows";
import {
  NO_SELECTION,
  pickedRows,
  reachRow,
  selectAll,
  type Reach,
  type Selection,
} from "./processSelection";
import { ROW_HEIGHT } from "./processRow";
import { ProcessTable, type RowPick, type TableBody } from "./ProcessTable";
import { ProcessToolbar, summarize } from "./ProcessToolbar";
import { tableKey, viewKey } from "./processKeys";
import { useEndRequests } from "./useEndRequests";
import { useSelf } from "./useSelf";

export { SortHeader } from "./ProcessTable";

export interface ProcessesViewProps {
  processes: ProcessInfo[];
  /** The sample's processor load, which the summary shows as the footer does. */
  cpuUsage?: number;
  formatBytes: FormatBytes;
  /** Sends the request to end a process; the native command by default. */
  endProcess?: EndProcess;
  /** Asks for one process's details; the native command by default. */
  describeProcess?: DescribeProcess;
  /** Shows a file in its folder; the opener's reveal by default. */
  revealFile?: RevealFile;
  /** A process named in another view, to be selected and scrolled into view once listed. */
  show?: ShowRequest | null;
  /** Reads the details panel's lists of what a process holds; the native commands by default. */
  readHoldings?: ReadHoldings;
  /** Whether the menu offers signals by name; get_system_info tells by default. */
  signals?: boolean;
}

/** Asks the view to show a process; a new `count` asks again for the same one. */
export interface ShowRequest {
  key: ProcessKey;
  count: number;
}

/** Which rows the table lists and how: the order, the query and, in the tree, what is closed. */
function useListing(processes: ProcessInfo[]) {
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
  const toggleOpen = (p: ProcessInfo, open: boolean) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (open) next.delete(processKey(p));
      else next.add(processKey(p));
      return next;
    });
  const reset = () => {
    setOrder(DEFAULT_SORT);
    setQuery("");
    setTreeMode(false);
    setCollapsed(new Set());
  };
  const onSort = (field: SortField) => setOrder((current) => nextSort(current, field));
  return { order, onSort, query, setQuery, treeMode, setTreeMode, lines, rows, toggleOpen, reset };
}

type Details = {
  key: ProcessKey;
  picked: ProcessInfo;
  state: DetailsState;
  /** The name it had when the panel opened, once it has started another program. */
  replaced?: string;
};

/** The details panel's process: read once when asked for, followed in each sample. */
function useDetails(processes: ProcessInfo[], describeProcess: DescribeProcess) {
  const [details, setDetails] = useState<Details | null>(null);
  // The panel's process in the latest sample; null once it is no longer listed.
  const current = useMemo(
    () => (details ? (processes[indexOfKey(processes, details.key)] ?? null) : null),
    [details?.key, processes],
  );
  const open = (p: ProcessInfo, replaced?: string) => {
    const key = processKey(p);
    setDetails({ key, picked: p, state: { kind: "loading" }, replaced });
    const settle = (state: DetailsState) =>
      setDetails((d) => (d && d.key === key ? { ...d, state } : d));
    describeProcess(p).then(
      (answer) => settle(answer.ended ? { kind: "ended" } : { kind: "shown", details: answer }),
      (error) =>
        settle({ kind: "failed", reason: error instanceof Error ? error.message : String(error) }),
    );
  };
  // Another name under the same pid and start: it started another program (an exec), whose
  // details these are no longer; they are read again.
  useEffect(() => {
    if (details && current && current.name !== details.picked.name)
      open(current, details.replaced ?? details.picked.name);
  }, [current?.name]);
  return { details, current, open, close: () => setDetails(null) };
}

/** Scrolls the row at `index` into view: below the sticky header and above the bottom edge. */
function reveal(scroller: HTMLElement, index: number) {
  const header = scroller.querySelector("thead")?.getBoundingClientRect().height ?? 0;
  const top = index * ROW_HEIGHT;
  if (top < scroller.scrollTop) scroller.scrollTop = top;
  else if (header + top + ROW_HEIGHT > scroller.scrollTop + scroller.clientHeight)
    scroller.scrollTop = header + top + ROW_HEIGHT - scroller.clientHeight;
}

/** The menu of a row: for its process, or for all the picked rows when it is one of several. */
type Menu = { x: number; y: number; process: ProcessInfo; picked: ProcessInfo[] };

export function ProcessesView(props: ProcessesViewProps) {
  const { processes, formatBytes } = props;
  const listing = useListing(processes);
  const scrollRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const table = useRef<ProcessRows | null>(null);
  const [selection, setSelection] = useState<Selection>(NO_SELECTION);
  const [menu, setMenu] = useState<Menu | null>(null);
  const ends = useEndRequests(processes, props.endProcess ?? endProcessThroughBridge);
  const panel = useDetails(processes, props.describeProcess ?? describeThroughBridge);
  const refusal = useRefusal(processes);
  const self = useSelf();
  const selectedIndex = indexOfKey(listing.rows, selection.cursor);
  useFreshWhenShown(scrollRef, [
    listing.reset,
    ends.reset,
    panel.close,
    () => setSelection(NO_SELECTION),
    () => setMenu(null),
  ]);
  const focusTable = () => scrollRef.current?.focus({ preventScroll: true });
  const dismissMenu = useCallback(() => (setMenu(null), focusTable()), []);
  const { onPick, onKeyDown, showProcess } = useTableControls({
    listing,
    selectedIndex,
    selection,
    setSelection,
    setMenu,
    scrollRef,
    table,
    openDetails: panel.open,
    confirmEnd: ends.confirm,
    focusTable,
  });
  useShowRequest(props.show ?? null, listing, showProcess, focusTable);
  // Escape undoes one thing at a time: the search, then the panel, then the selection.
  useViewShortcuts(searchRef, () => [
    [listing.query !== "", () => listing.setQuery("")],
    [panel.details !== null, panel.close],
    [selection.cursor !== null || selection.keys.size > 0, () => setSelection(NO_SELECTION)],
  ]);
  return (
    <div class="absolute inset-0 flex overflow-hidden p-6" data-testid="processes-view">
      <ProcessList
        listing={listing}
        processes={processes}
        cpuUsage={props.cpuUsage ?? 0}
        formatBytes={formatBytes}
        searchRef={searchRef}
        scrollRef={scrollRef}
        body={{
          selected: selectedIndex < 0 ? null : selection.cursor,
          picked: selection.keys,
          refusal,
          table,
          onPick,
        }}
        onKeyDown={onKeyDown}
        ends={ends}
      />
      <DetailsPanel
        panel={panel}
        processes={processes}
        formatBytes={formatBytes}
        revealFile={props.revealFile ?? revealThroughBridge}
        readHoldings={props.readHoldings}
        onParent={showProcess}
        onClose={focusTable}
      />
      <ProcessPopups
        menu={menu}
        closeMenu={dismissMenu}
        ends={ends}
        openDetails={panel.open}
        refusal={refusal}
        processes={processes}
        focusTable={focusTable}
        signals={props.signals ?? self.signals.length > 0}
      />
    </div>
  );
}

/** Shown again, the view starts afresh, with each of `resets` done, at the top. */
function useFreshWhenShown(scrollRef: { current: HTMLElement | null }, resets: (() => void)[]) {
  useResetWhenHidden(() => {
    for (const reset of resets) reset();
    if (scrollRef.current) scrollRef.current.scrollTop = 0;
  });
}

/**
 * Shows the process another view asked for, once the table lists it: a search that hides it is
 * cleared first. A request whose process is not in the sample is dropped.
 */
function useShowRequest(
  show: ShowRequest | null,
  listing: ReturnType<typeof useListing>,
  showProcess: (p: ProcessInfo) => void,
  focusTable: () => void,
) {
  const handled = useRef(0);
  useEffect(() => {
    if (!show || show.count === handled.current) return;
    const index = indexOfKey(listing.rows, show.key);
    if (index < 0 && listing.query !== "") {
      listing.setQuery("");
      return; // again with the whole list
    }
    handled.current = show.count;
    if (index < 0) return;
    showProcess(listing.rows[index]);
    focusTable();
  }, [show, listing.rows]);
}

/** Does the first of `steps` that applies; false when none does. */
function undoOne(steps: [boolean, () => void][]): boolean {
  const step = steps.find(([applies]) => applies);
  step?.[1]();
  return step !== undefined;
}

/**
 * The view's shortcuts, on the whole page while the view is on screen: the search's, and Escape,
 * which does the first of `undo`'s steps that applies.
 */
function useViewShortcuts(
  searchRef: { current: HTMLInputElement | null },
  undo: () => [boolean, () => void][],
) {
  const onScreen = useOnScreen();
  const keys: Parameters<typeof viewKey>[1] = {
    focusSearch: () => searchRef.current?.focus(),
    escape: () => undoOne(undo()),
  };
  const latest = useRef(keys);
  latest.current = keys;
  useEffect(() => {
    if (!onScreen) return;
    const onKey = (e: KeyboardEvent) => {
      if (viewKey(e, latest.current)) e.preventDefault();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, [onScreen]);
}

/** The picked rows when `p` is one of several, else `p` alone: what End and the menu act on. */
function actedOnWith(
  selection: Selection,
  rows: readonly ProcessInfo[],
  p: ProcessInfo,
): ProcessInfo[] {
  const picked = selection.keys.has(processKey(p)) ? pickedRows(selection, rows) : [];
  return picked.length > 1 ? picked : [p];
}

/** What clicks and keys on the table do: select, open, close, ask to end, show the menu. */
function useTableControls(c: {
  listing: ReturnType<typeof useListing>;
  selectedIndex: number;
  selection: Selection;
  setSelection: (update: (s: Selection) => Selection) => void;
  setMenu: (menu: Menu | null) => void;
  scrollRef: { current: HTMLDivElement | null };
  table: { current: ProcessRows | null };
  openDetails: (p: ProcessInfo) => void;
  confirmEnd: (p: ProcessInfo | ProcessInfo[]) => void;
  focusTable: () => void;
}) {
  const { rows, lines } = c.listing;
  const select = (index: number, how?: Reach) => {
    c.setSelection((s) => reachRow(s, rows, index, how));
    reveal(c.scrollRef.current!, index);
  };
  const only = (p: ProcessInfo) => {
    const index = indexOfKey(rows, processKey(p));
    if (index >= 0) c.setSelection((s) => reachRow(s, rows, index));
  };
  const actedOn = (p: ProcessInfo) => actedOnWith(c.selection, rows, p);
  const menuAt = (index: number) => {
    reveal(c.scrollRef.current!, index);
    const box = c.table.current?.rowElement(index)?.getBoundingClientRect();
    const p = rows[index];
    c.setMenu({ x: (box?.left ?? 0) + 32, y: box?.bottom ?? 0, process: p, picked: actedOn(p) });
  };
  const onPick = (p: ProcessInfo, how: RowPick, e: MouseEvent) => {
    c.focusTable();
    if (how === "select") {
      const index = indexOfKey(rows, processKey(p));
      if (index >= 0) select(index, { ctrl: e.ctrlKey || e.metaKey, shift: e.shiftKey });
      return;
    }
    // A right-click on one of several picked rows keeps them all: its menu acts on them.
    const picked = how === "menu" ? actedOn(p) : [p];
    if (picked.length === 1) only(p);
    if (how === "details") c.openDetails(p);
    else if (how === "end") c.confirmEnd(p);
    else if (how === "toggle") {
      const line = lines?.find((l) => l.process === p);
      if (line && line.children > 0) c.listing.toggleOpen(p, !line.expanded);
    } else if (how === "menu") {
      e.preventDefault();
      c.setMenu({ x: e.clientX, y: e.clientY, process: p, picked });
    }
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== e.currentTarget) return; // typing in the header's buttons, say
    const page = Math.max(1, Math.floor(c.scrollRef.current!.clientHeight / ROW_HEIGHT) - 2);
    const handled = tableKey(e, {
      rows,
      lines,
      selectedIndex: c.selectedIndex,
      page,
      select,
      selectAll: () => c.setSelection((s) => selectAll(s, rows)),
      menu: menuAt,
      toggleOpen: c.listing.toggleOpen,
      details: c.openDetails,
      // Delete ends the picked rows, which need not hold the cursor's (Ctrl+Space took it out).
      end: () => {
        const picked = pickedRows(c.selection, rows);
        if (picked.length > 0) c.confirmEnd(picked.length > 1 ? picked : picked[0]);
      },
    });
    if (handled) e.preventDefault();
  };
  /** Selects `p` and scrolls its row into view, if the table lists it. */
  const showProcess = (p: ProcessInfo) => {
    const index = indexOfKey(rows, processKey(p));
    const key = processKey(p);
    c.setSelection(() => ({ keys: new Set([key]), cursor: key, anchor: key }));
    if (index >= 0) reveal(c.scrollRef.current!, index);
  };
  return { onPick, onKeyDown, showProcess };
}

/** The row's menu and the confirmation, each for the process it opened with. */
function ProcessPopups(props: {
  menu: Menu | null;
  closeMenu: () => void;
  ends: ReturnType<typeof useEndRequests>;
  openDetails: (p: ProcessInfo) => void;
  refusal: (p: ProcessInfo) => string | null;
  focusTable: () => void;
  /** The sample's processes, of which a row's whole tree is taken. */
  processes: readonly ProcessInfo[];
  signals: boolean;
}) {
  const { menu, ends } = props;
  const actionRefusal = useRefusal(props.processes, actRefusal);
  const cancel = () => {
    ends.cancel();
    props.focusTable();
  };
  // The tree of the row the menu opened on; none for a menu of several picked rows.
  const tree = menu && menu.picked.length <= 1 ? subtreeOf(props.processes, menu.process) : [];
  return (
    <>
      {menu && (
        <ProcessMenu
          x={menu.x}
          y={menu.y}
          refusal={menu.picked.length > 1 ? null : props.refusal(menu.process)}
          count={menu.picked.length}
          onClose={props.closeMenu}
          onEnd={() => {
            props.closeMenu();
            ends.confirm(menu.picked.length > 1 ? menu.picked : menu.process);
          }}
          treeSize={tree.length}
          onEndTree={() => {
            props.closeMenu();
            ends.confirmTree(tree);
          }}
          actRefusal={menu.picked.length > 1 ? null : actionRefusal(menu.process)}
          onAct={(action) => {
            props.closeMenu();
            // Each of several picked rows is checked on its own; the notice tells each outcome.
            void ends.acted(menu.picked, action);
          }}
          signals={props.signals}
          onAsk={(action) => {
            props.closeMenu();
            ends.ask(menu.picked, action);
          }}
          onDetails={() => {
            props.closeMenu();
            props.openDetails(menu.process);
          }}
        />
      )}
      <AskingDialog
        ends={ends}
        refusal={actionRefusal}
        focusTable={props.focusTable}
        onCancel={cancel}
      />
      {ends.confirming && (
        <EndProcessDialog
          processes={ends.confirming}
          tree={ends.tree}
          refusal={props.refusal}
          onEnd={(asked, force) => {
            props.focusTable();
            void ends.confirmed(asked, force);
          }}
          onCancel={cancel}
        />
      )}
    </>
  );
}

/** The confirmation of another action than ending, or the choice of a signal, while one is open. */
function AskingDialog(props: {
  ends: ReturnType<typeof useEndRequests>;
  refusal: (p: ProcessInfo) => string | null;
  focusTable: () => void;
  onCancel: () => void;
}) {
  const { ends } = props;
  if (!ends.asking) return null;
  return (
    <ActionDialog
      processes={ends.asking.list}
      action={ends.asking.action}
      refusal={props.refusal}
      onAct={(asked, action) => {
        props.focusTable();
        void ends.acted(asked, action);
      }}
      onCancel={props.onCancel}
    />
  );
}

/** Why ending a process (or another action) will be refused, from the sample and halvix's pid. */
function useRefusal(processes: readonly ProcessInfo[], refusalOf = endRefusal) {
  const self = useSelf();
  return useCallback(
    (p: ProcessInfo) => refusalOf(p, self, processes),
    [self, processes, refusalOf],
  );
}

/** The details panel of the process asked for, if any: beside the table, or over it when narrow. */
function DetailsPanel(props: {
  panel: ReturnType<typeof useDetails>;
  processes: ProcessInfo[];
  formatBytes: FormatBytes;
  revealFile: RevealFile;
  readHoldings?: ReadHoldings;
  /** The parent's link was followed: the table selects it too. */
  onParent: (parent: ProcessInfo) => void;
  onClose: () => void;
}) {
  const { panel } = props;
  if (!panel.details) return null;
  return (
    <ProcessDetailsPanel
      picked={panel.details.picked}
      current={panel.current}
      state={panel.details.state}
      replaced={panel.details.replaced}
      processes={props.processes}
      formatBytes={props.formatBytes}
      onSelect={(parent) => {
        props.onParent(parent);
        panel.open(parent);
      }}
      onReveal={props.revealFile}
      readHoldings={props.readHoldings}
      onClose={() => {
        panel.close();
        props.onClose();
      }}
    />
  );
}

/** The left of the view: the summary and search, the table, and the notice of a request. */
function ProcessList(props: {
  listing: ReturnType<typeof useListing>;
  processes: ProcessInfo[];
  cpuUsage: number;
  formatBytes: FormatBytes;
  searchRef: { current: HTMLInputElement | null };
  scrollRef: { current: HTMLDivElement | null };
  body: Pick<TableBody, "selected" | "picked" | "refusal" | "table" | "onPick">;
  onKeyDown: (e: KeyboardEvent) => void;
  ends: ReturnType<typeof useEndRequests>;
}) {
  const { listing, formatBytes, ends } = props;
  return (
    <div class="flex min-w-0 flex-1 flex-col">
      <ProcessToolbar
        summary={summarize(props.cpuUsage, props.processes)}
        formatBytes={formatBytes}
        treeMode={listing.treeMode}
        onTree={() => listing.setTreeMode((on) => !on)}
        query={listing.query}
        onQuery={listing.setQuery}
        searchRef={props.searchRef}
      />
      <ProcessTable
        treeMode={listing.treeMode}
        order={listing.order}
        onSort={listing.onSort}
        scrollRef={props.scrollRef}
        onKeyDown={props.onKeyDown}
        body={{
          ...props.body,
          rows: listing.rows,
          lines: listing.lines,
          formatBytes,
          emptyText: listing.query !== "" ? "No processes found" : "",
        }}
      />
      {ends.notices.length > 0 && <EndNoticeBar notices={ends.notices} onDismiss={ends.dismiss} />}
    </div>
  );
}
