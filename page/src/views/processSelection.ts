// How clicks and the keyboard move the table's selection.
import type { ProcessInfo } from "../metrics";
import { indexOfKey, processKey, type ProcessKey } from "./processKey";

/** The index that a key press moves the selection to, or null when the key does not move it. */
export function movedIndex(
  key: string,
  current: number,
  count: number,
  page: number,
): number | null {
  if (count === 0) return null;
  const last = count - 1;
  // With nothing selected yet, every movement starts from the edge it moves away from.
  switch (key) {
    case "ArrowDown":
      return current < 0 ? 0 : Math.min(last, current + 1);
    case "ArrowUp":
      return current < 0 ? last : Math.max(0, current - 1);
    case "PageDown":
      return Math.min(last, Math.max(current, 0) + page);
    case "PageUp":
      return Math.max(0, (current < 0 ? last : current) - page);
    case "Home":
      return 0;
    case "End":
      return last;
    default:
      return null;
  }
}

/**
 * The rows picked, by process, so that a new order or a new sample keeps them: `keys` are the
 * picked processes, `cursor` the row that the keyboard is on (picked or not), `anchor` where a
 * Shift range starts.
 */
export interface Selection {
  keys: ReadonlySet<ProcessKey>;
  cursor: ProcessKey | null;
  anchor: ProcessKey | null;
}

export const NO_SELECTION: Selection = { keys: new Set(), cursor: null, anchor: null };

/** How a row was reached: Ctrl toggles it, Shift picks the range from the anchor to it. */
export interface Reach {
  ctrl?: boolean;
  shift?: boolean;
}

/** The selection after the row at `index` of `rows` is clicked or moved to with `how`. */
export function reachRow(
  s: Selection,
  rows: readonly ProcessInfo[],
  index: number,
  how: Reach = {},
): Selection {
  const key = processKey(rows[index]);
  const from = how.shift ? indexOfKey(rows, s.anchor) : -1;
  if (from >= 0) {
    const keys = new Set(how.ctrl ? s.keys : []);
    const [low, high] = from <= index ? [from, index] : [index, from];
    for (let i = low; i <= high; i++) keys.add(processKey(rows[i]));
    return { keys, cursor: key, anchor: s.anchor };
  }
  if (how.ctrl) {
    const keys = new Set(s.keys);
    if (keys.has(key)) keys.delete(key);
    else keys.add(key);
    return { keys, cursor: key, anchor: key };
  }
  return { keys: new Set([key]), cursor: key, anchor: key };
}

/** Every row of `rows` picked; the cursor stays where it was. */
export function selectAll(s: Selection, rows: readonly ProcessInfo[]): Selection {
  const keys = new Set(rows.map(processKey));
  const cursor = s.cursor ?? (rows.length > 0 ? processKey(rows[0]) : null);
  return { keys, cursor, anchor: cursor };
}

/** The picked processes that `rows` lists, in its order. */
export function pickedRows(s: Selection, rows: readonly ProcessInfo[]): ProcessInfo[] {
  if (s.keys.size === 0) return [];
  return rows.filter((p) => s.keys.has(processKey(p)));
}
