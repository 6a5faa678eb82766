import { useMemo, useState } from "preact/hooks";
import { visibleText } from "../visibleText";

/** Up to this many arguments wrap as chips; more scroll in a list that draws what is in view. */
export const INLINE_ARGUMENTS = 200;
/** The scrolled list's row height and height, in pixels: fixed, so that rows need no measuring. */
export const ARGUMENT_ROW = 24;
export const ARGUMENT_VIEW = 240;
/** Rows drawn beyond each edge of the view, so that a scroll shows no gap before it redraws. */
const MARGIN = 10;
/** A tooltip holds the start of an argument that a row cuts; the chip itself keeps all of it. */
const TITLE_LIMIT = 2000;
/** A row is one line: a line break in an argument shows as this mark (the tooltip has it whole). */
const LINE_BREAK = "\u21b5";

const CHIP =
  "rounded border border-hv-border-subtle bg-hv-bg-main px-1.5 py-0.5 font-mono text-xs text-hv-text-main";

/**
 * The rows of `count` that a list scrolled to `top` shows, with the margin on each side: rows of
 * `row` pixels in a view of `view` pixels (those of the argument list unless told).
 */
export function visibleRows(
  top: number,
  count: number,
  row = ARGUMENT_ROW,
  view = ARGUMENT_VIEW,
): { first: number; end: number } {
  const first = Math.max(0, Math.floor(top / row) - MARGIN);
  const end = Math.min(count, Math.ceil((top + view) / row) + MARGIN);
  return { first, end };
}

/**
 * Each argument as the process was given it. A process can be given hundreds of thousands: only
 * the rows in view exist then, so no answer makes the page slow.
 */
export function ArgumentList(props: { args: readonly string[] }) {
  const { args } = props;
  const [top, setTop] = useState(0);
  // The same list of chips between samples: nothing of it is drawn again.
  const inline = useMemo(
    () =>
      args.length > INLINE_ARGUMENTS ? null : (
        <ol data-testid="details-args" class="flex flex-wrap gap-1">
          {args.map((a, i) => (
            <li key={i} class={`whitespace-pre-wrap break-all ${CHIP}`}>
              {visibleText(a)}
            </li>
          ))}
        </ol>
      ),
    [args],
  );
  if (inline) return inline;
  const { first, end } = visibleRows(top, args.length);
  const rows = [];
  for (let i = first; i < end; ++i) {
    const a = visibleText(args[i]);
    rows.push(
      <li
        key={i}
        aria-posinset={i + 1}
        aria-setsize={args.length}
        class="absolute left-0 right-0 flex items-center"
        style={{ top: `${i * ARGUMENT_ROW}px`, height: `${ARGUMENT_ROW}px` }}
      >
        <span
          class={`max-w-full truncate whitespace-pre ${CHIP}`}
          title={a.length > TITLE_LIMIT ? `${a.slice(0, TITLE_LIMIT)}...` : a}
        >
          {a.replace(/\r?\n/g, LINE_BREAK)}
        </span>
      </li>,
    );
  }
  return (
    <div
      data-testid="details-args-scroll"
      class="overflow-y-auto rounded border border-hv-border-subtle"
      style={{ height: `${ARGUMENT_VIEW}px` }}
      onScroll={(e) => setTop((e.currentTarget as HTMLElement).scrollTop)}
    >
      <ol
        data-testid="details-args"
        class="relative"
        style={{ height: `${args.length * ARGUMENT_ROW}px` }}
      >
        {rows}
      </ol>
    </div>
  );
}
