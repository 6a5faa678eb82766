// One of the details panel's lists of what a process holds (open files, connections, memory
// maps): closed until the user opens it, read then and on Refresh only, filtered by its own box,
// copied as tab-separated text, and drawn only where it is in view, as a process can hold
// thousands.
import { useEffect, useRef, useState } from "preact/hooks";
import { ChevronDown, ChevronRight, Copy, RefreshCw } from "lucide-preact";
import type { FormatBytes } from "../format";
import type { ProcessInfo } from "../metrics";
import { visibleText } from "../visibleText";
import { visibleRows } from "./ArgumentList";
import {
  CONNECTIONS,
  FILES,
  filterRows,
  MEMORY_MAPS,
  tsvOf,
  type HoldingsAnswer,
  type HoldingsKind,
  type ReadHoldings,
} from "./processHoldings";

/** A row's height and the most the list is high, in pixels: fixed, so no row needs measuring. */
export const HOLDING_ROW = 24;
export const HOLDING_VIEW = 288;

type ListState<T> =
  | { kind: "closed" }
  | { kind: "loading"; last: HoldingsAnswer<T> | null }
  | { kind: "read"; answer: HoldingsAnswer<T> }
  | { kind: "failed"; reason: string };

/** The picked rows of the filtered list: from `anchor` to `cursor`, either way. */
type Picked = { anchor: number; cursor: number } | null;

/** Reads the list when asked; an answer to an older read, or after the panel moved on, is dropped. */
function useRead<T>(kind: HoldingsKind<T>, process: ProcessInfo, read: ReadHoldings) {
  const [state, setState] = useState<ListState<T>>({ kind: "closed" });
  const reads = useRef(0);
  useEffect(() => () => void reads.current++, []);
  const load = () => {
    const id = ++reads.current;
    setState((s) => ({ kind: "loading", last: s.kind === "read" ? s.answer : null }));
    read(kind.id, process).then(
      (answer) =>
        id === reads.current && setState({ kind: "read", answer: answer as HoldingsAnswer<T> }),
      (error: unknown) =>
        id === reads.current &&
        setState({
          kind: "failed",
          reason: error instanceof Error ? error.message : String(error),
        }),
    );
  };
  const close = () => {
    reads.current++;
    setState({ kind: "closed" });
  };
  return { state, load, close };
}

const SMALL_BUTTON =
  "flex items-center gap-1 rounded px-1.5 py-0.5 text-xs text-hv-primary hover:bg-hv-surface-hover focus:outline-none focus-visible:ring-2 focus-visible:ring-hv-primary disabled:cursor-default disabled:opacity-50";

/** The list's heading: a button that opens and closes it, and Refresh while it is open. */
function Heading(props: {
  heading: string;
  open: boolean;
  count: number | null;
  loading: boolean;
  onToggle: () => void;
  onRefresh: () => void;
}) {
  const Chevron = props.open ? ChevronDown : ChevronRight;
  return (
    <div class="flex items-center gap-2">
      <button
        type="button"
        aria-expanded={props.open}
        class="flex flex-1 items-center gap-1 rounded py-1 text-left text-xs font-medium uppercase tracking-wider text-hv-text-muted hover:text-hv-text-main focus:outline-none focus-visible:ring-2 focus-visible:ring-hv-primary"
        onClick={props.onToggle}
      >
        <Chevron class="size-3.5" aria-hidden="true" />
        {props.heading}
        {props.count !== null && (
          <span class="font-mono normal-case tabular-nums">
            {" "}
            ({props.count.toLocaleString("en-US")})
          </span>
        )}
      </button>
      {props.open && (
        <button
          type="button"
          class={SMALL_BUTTON}
          disabled={props.loading}
          onClick={props.onRefresh}
        >
          <RefreshCw class={`size-3 ${props.loading ? "animate-spin" : ""}`} aria-hidden="true" />
          Refresh
        </button>
      )}
    </div>
  );
}

/**
 * One of the lists of what `process` holds. `read` is asked when the user opens it and on
 * Refresh, never otherwise.
 */
export function HoldingsList<T>(props: {
  kind: HoldingsKind<T>;
  process: ProcessInfo;
  read: ReadHoldings;
  formatBytes: FormatBytes;
  /** Told when the list opens and when it closes (or goes with its panel). */
  onOpen?: (open: boolean) => void;
}) {
  const { kind, onOpen } = props;
  const { state, load, close } = useRead(kind, props.process, props.read);
  const open = state.kind !== "closed";
  useEffect(() => {
    onOpen?.(open);
    return () => onOpen?.(false);
  }, [open]);
  const answer =
    state.kind === "read" ? state.answer : state.kind === "loading" ? state.last : null;
  const rows = answer && !answer.ended ? answer.rows : null;
  return (
    <section class="border-t border-hv-border-subtle py-2" data-testid={`holdings-${kind.id}`}>
      <Heading
        heading={kind.heading}
        open={open}
        count={rows?.length ?? null}
        loading={state.kind === "loading"}
        onToggle={() => (open ? close() : load())}
        onRefresh={load}
      />
      {state.kind === "loading" && !answer && (
        <p class="mt-1 text-sm text-hv-text-muted">Reading the {kind.noun}...</p>
      )}
      {state.kind === "failed" && (
        <p class="mt-1 text-sm text-hv-error" data-testid="holdings-failed">
          {state.reason}
        </p>
      )}
      {answer?.ended && (
        <p class="mt-1 text-sm text-hv-text-muted" data-testid="holdings-ended">
          This process has ended.
        </p>
      )}
      {answer && !answer.ended && (
        <Shown
          kind={kind}
          rows={answer.rows}
          withheld={answer.withheld}
          formatBytes={props.formatBytes}
        />
      )}
    </section>
  );
}

/**
 * The three lists of what `process` holds; `onWide` is told whether any of them is open, as the
 * panel then takes the room their columns need.
 */
export function ProcessHoldings(props: {
  process: ProcessInfo;
  read: ReadHoldings;
  formatBytes: FormatBytes;
  onWide: (wide: boolean) => void;
}) {
  const { onWide, ...holding } = props;
  const opened = useRef(new Set<string>());
  const told = (id: string) => (open: boolean) => {
    if (open) opened.current.add(id);
    else opened.current.delete(id);
    onWide(opened.current.size > 0);
  };
  return (
    <div class="mt-2">
      <HoldingsList kind={FILES} {...holding} onOpen={told(FILES.id)} />
      <HoldingsList kind={CONNECTIONS} {...holding} onOpen={told(CONNECTIONS.id)} />
      <HoldingsList kind={MEMORY_MAPS} {...holding} onOpen={told(MEMORY_MAPS.id)} />
    </div>
  );
}

/** Writes `text` to the clipboard; false where the page has no clipboard to write to. */
async function copied(text: string): Promise<boolean> {
  if (!navigator.clipboard) return false;
  await navigator.clipboard.writeText(text);
  return true;
}

/** A read list: the system's sentence, the filter and Copy, the columns, then the rows. */
function Shown<T>(props: {
  kind: HoldingsKind<T>;
  rows: readonly T[];
  withheld: string | null;
  formatBytes: FormatBytes;
}) {
  const { kind } = props;
  const [query, setQuery] = useState("");
  const [done, setDone] = useState(false);
  const shown = filterRows(kind, props.rows, query);
  return (
    <div class="mt-1 flex flex-col gap-1.5">
      {props.withheld !== null && (
        <p
          role="note"
          data-testid="holdings-withheld"
          class="rounded bg-hv-warning/10 px-2 py-1 text-xs text-hv-text-main"
        >
          {props.withheld}
        </p>
      )}
      {/* Nothing to filter or copy in an empty list. */}
      {props.rows.length > 0 && (
        <div class="flex items-center gap-2">
          <input
            type="search"
            value={query}
            aria-label={`Filter the ${kind.noun}`}
            placeholder={`Filter the ${kind.noun}...`}
            class="min-w-0 flex-1 rounded border border-hv-border bg-hv-bg-main px-2 py-1 text-xs text-hv-text-main placeholder:text-hv-text-muted focus:border-hv-primary focus:outline-none"
            onInput={(e) => {
              setQuery((e.currentTarget as HTMLInputElement).value);
              setDone(false); // "Copied" told of the rows shown before
            }}
          />
          <button
            type="button"
            class={SMALL_BUTTON}
            disabled={shown.length === 0}
            title="Copies the rows shown, tab-separated"
            onClick={() => void copied(tsvOf(kind, shown, true)).then(setDone)}
          >
            <Copy class="size-3" aria-hidden="true" />
            {done ? "Copied" : "Copy"}
          </button>
        </div>
      )}
      {shown.length === 0 ? (
        <p class="py-2 text-center text-xs text-hv-text-muted" data-testid="holdings-empty">
          {props.rows.length === 0 ? `No ${kind.noun}` : `No ${kind.noun} match the filter`}
        </p>
      ) : (
        <Rows kind={kind} rows={shown} formatBytes={props.formatBytes} key={query} />
      )}
      {shown.length < props.rows.length && shown.length > 0 && (
        <p class="text-xs text-hv-text-muted">
          {shown.length.toLocaleString("en-US")} of {props.rows.length.toLocaleString("en-US")}{" "}
          shown
        </p>
      )}
    </div>
  );
}

/** The picked range after a key, or undefined when the key is not the list's. */
function pickedAfter(e: KeyboardEvent, picked: Picked, count: number): Picked | undefined {
  const at = picked?.cursor ?? -1;
  const page = Math.floor(HOLDING_VIEW / HOLDING_ROW) - 1;
  const moves: Record<string, number> = {
    ArrowDown: at < 0 ? 0 : at + 1,
    ArrowUp: at < 0 ? count - 1 : at - 1,
    PageDown: Math.max(at, 0) + page,
    PageUp: at - page,
    Home: 0,
    End: count - 1,
  };
  if (e.key === "a" && (e.ctrlKey || e.metaKey)) return { anchor: 0, cursor: count - 1 };
  if (!(e.key in moves)) return undefined;
  const cursor = Math.max(0, Math.min(count - 1, moves[e.key]));
  return { anchor: e.shiftKey && picked ? picked.anchor : cursor, cursor };
}

const isPicked = (picked: Picked, i: number) =>
  picked !== null &&
  i >= Math.min(picked.anchor, picked.cursor) &&
  i <= Math.max(picked.anchor, picked.cursor);

/** The columns' headings, on the rows' grid; each row's label names them for a screen reader. */
function ColumnHeadings<T>(props: { kind: HoldingsKind<T>; grid: Record<string, string> }) {
  return (
    <div
      class="grid gap-x-2 border-b border-hv-border-subtle px-2 py-1 text-[10px] font-medium uppercase tracking-wider text-hv-text-muted"
      style={props.grid}
      aria-hidden="true"
    >
      {props.kind.columns.map((c) => (
        <span key={c.label} class={c.right ? "text-right" : ""}>
          {c.label}
        </span>
      ))}
    </div>
  );
}

/**
 * The rows in view, under the columns' headings. A click picks a row, Shift+click a range; the
 * arrows, Page Up and Down, Home and End move, with Shift they pick; Ctrl+A picks every row and
 * Ctrl+C copies those picked.
 */
function Rows<T>(props: { kind: HoldingsKind<T>; rows: readonly T[]; formatBytes: FormatBytes }) {
  const { kind, rows } = props;
  const [top, setTop] = useState(0);
  const [picked, setPicked] = useState<Picked>(null);
  const scroller = useRef<HTMLDivElement>(null);
  const grid = { gridTemplateColumns: kind.columns.map((c) => c.width).join(" ") };
  const height = Math.min(HOLDING_VIEW, rows.length * HOLDING_ROW);
  const { first, end } = visibleRows(top, rows.length, HOLDING_ROW, HOLDING_VIEW);
  const moveTo = (next: Picked) => {
    setPicked(next);
    const box = scroller.current;
    if (!next || !box) return;
    const y = next.cursor * HOLDING_ROW;
    if (y < box.scrollTop) box.scrollTop = y;
    else if (y + HOLDING_ROW > box.scrollTop + box.clientHeight)
      box.scrollTop = y + HOLDING_ROW - box.clientHeight;
  };
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === "c" && (e.ctrlKey || e.metaKey) && picked) {
      const [low, high] = [
        Math.min(picked.anchor, picked.cursor),
        Math.max(picked.anchor, picked.cursor),
      ];
      void copied(tsvOf(kind, rows.slice(low, high + 1), false));
      e.preventDefault();
      return;
    }
    const next = pickedAfter(e, picked, rows.length);
    if (next === undefined) return;
    e.preventDefault();
    moveTo(next);
  };
  const drawn = [];
  for (let i = first; i < end; i++)
    drawn.push(
      <HoldingRow
        key={i}
        kind={kind}
        row={rows[i]}
        index={i}
        picked={isPicked(picked, i)}
        grid={grid}
        formatBytes={props.formatBytes}
        onPick={(shift) => moveTo({ anchor: shift && picked ? picked.anchor : i, cursor: i })}
      />,
    );
  return (
    <div class="rounded border border-hv-border-subtle">
      <ColumnHeadings kind={kind} grid={grid} />
      <div
        ref={scroller}
        role="listbox"
        aria-multiselectable="true"
        aria-label={`${kind.heading}: arrow keys pick, Shift with them picks several, Ctrl+C copies`}
        aria-activedescendant={picked ? `${kind.id}-row-${picked.cursor}` : undefined}
        tabIndex={0}
        data-testid="holdings-rows"
        class="overflow-y-auto focus:outline-none focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-hv-primary"
        style={{ height: `${height}px` }}
        onScroll={(e) => setTop((e.currentTarget as HTMLElement).scrollTop)}
        onKeyDown={onKeyDown}
      >
        <div class="relative" style={{ height: `${rows.length * HOLDING_ROW}px` }}>
          {drawn}
        </div>
      </div>
    </div>
  );
}

/**
 * A path cut at its start: drawn right to left, so the ellipsis takes the left end, while the
 * path itself stays an isolated left-to-right run whose characters keep their order.
 */
function CutAtStart(props: { text: string }) {
  return (
    <span class="min-w-0 truncate text-left [direction:rtl]">
      <bdi dir="ltr">{props.text}</bdi>
    </span>
  );
}

/** One row: each column's text, cut where it does not fit and whole in its tooltip. */
function HoldingRow<T>(props: {
  kind: HoldingsKind<T>;
  row: T;
  index: number;
  picked: boolean;
  grid: Record<string, string>;
  formatBytes: FormatBytes;
  onPick: (shift: boolean) => void;
}) {
  const { kind, row } = props;
  const deleted = kind.marked.deleted(row);
  return (
    <div
      id={`${kind.id}-row-${props.index}`}
      role="option"
      aria-selected={props.picked}
      aria-label={kind.columns
        .map((c, at) => {
          const mark = deleted && at === kind.marked.column ? "deleted " : "";
          return `${c.label} ${mark}${c.text(row, props.formatBytes)}`;
        })
        .join(", ")}
      data-deleted={deleted || undefined}
      class={`absolute left-0 right-0 grid cursor-default items-center gap-x-2 px-2 font-mono text-xs ${
        props.picked ? "bg-hv-primary/15" : "hover:bg-hv-surface-hover"
      }`}
      style={{ ...props.grid, top: `${props.index * HOLDING_ROW}px`, height: `${HOLDING_ROW}px` }}
      onMouseDown={(e) => {
        if (e.shiftKey) e.preventDefault(); // a range, not a text selection
      }}
      onClick={(e) => props.onPick(e.shiftKey)}
    >
      {kind.columns.map((c, at) => {
        const text = visibleText(c.text(row, props.formatBytes));
        return (
          <span
            key={c.label}
            title={text}
            class={`flex min-w-0 items-center ${c.right ? "justify-end tabular-nums" : ""} ${at === 0 ? "text-hv-text-main" : "text-hv-text-secondary"}`}
          >
            {deleted && at === kind.marked.column && (
              <span class="mr-1 shrink-0 rounded bg-hv-error/15 px-1 font-sans text-[10px] font-medium text-hv-error">
                deleted
              </span>
            )}
            {c.path ? <CutAtStart text={text} /> : <span class="truncate">{text}</span>}
          </span>
        );
      })}
    </div>
  );
}
