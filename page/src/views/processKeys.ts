// What the keys do in the Processes view: the table's own keys while it has the focus, and the
// view's shortcuts wherever the focus is.
import type { ProcessInfo } from "../metrics";
import { movedIndex, type Reach } from "./processSelection";
import type { TreeLine } from "./processTree";

export interface TableKeys {
  rows: readonly ProcessInfo[];
  lines: readonly TreeLine[] | null;
  selectedIndex: number;
  /** Rows that one page of the view holds. */
  page: number;
  /** Moves the cursor there; with Shift, picks the range from the anchor. */
  select: (index: number, how?: Reach) => void;
  selectAll: () => void;
  toggleOpen: (p: ProcessInfo, open: boolean) => void;
  details: (p: ProcessInfo) => void;
  end: (p: ProcessInfo) => void;
  menu: (index: number) => void;
}

/** Handles a key pressed in the table; false when the key is not the table's. */
export function tableKey(e: KeyboardEvent, t: TableKeys): boolean {
  const moved = movedIndex(e.key, t.selectedIndex, t.rows.length, t.page);
  if (moved !== null) {
    t.select(moved, { shift: e.shiftKey });
    return true;
  }
  if (e.ctrlKey && !e.shiftKey && e.key.toLowerCase() === "a") {
    t.selectAll();
    return true;
  }
  if (t.selectedIndex < 0) return false;
  // Ctrl+Space adds the cursor's row to the picked ones, or takes it out.
  if (e.ctrlKey && e.key === " ") {
    t.select(t.selectedIndex, { ctrl: true });
    return true;
  }
  const p = t.rows[t.selectedIndex];
  const line = t.lines?.[t.selectedIndex];
  if (line && (e.key === "ArrowLeft" || e.key === "ArrowRight")) {
    // Left closes an open process, else goes to its parent; Right opens a closed one, else goes
    // to its first child.
    const left = e.key === "ArrowLeft";
    if (line.children > 0 && line.expanded === left) t.toggleOpen(p, !left);
    else {
      const to = left ? line.parent : line.children > 0 ? t.selectedIndex + 1 : -1;
      if (to >= 0) t.select(to);
    }
  } else if (e.key === "Enter") t.details(p);
  else if (e.key === "Delete") t.end(p);
  else if (e.key === "ContextMenu" || (e.key === "F10" && e.shiftKey)) t.menu(t.selectedIndex);
  else return false;
  return true;
}

/** The view's shortcuts, in the order Escape undoes things. */
export interface ViewKeys {
  focusSearch: () => void;
  /** Undoes the last thing that can be undone (search, panel, selection); false when none. */
  escape: () => boolean;
}

function typing(target: EventTarget | null): boolean {
  return (
    target instanceof HTMLElement &&
    (target.isContentEditable || target.tagName === "INPUT" || target.tagName === "TEXTAREA")
  );
}

/** Handles a key anywhere in the page while the view is shown; false when it is not the view's. */
export function viewKey(e: KeyboardEvent, v: ViewKeys): boolean {
  if (e.defaultPrevented || e.altKey || e.metaKey) return false;
  const plain = !e.ctrlKey && !e.shiftKey;
  if (
    (e.ctrlKey && !e.shiftKey && e.key.toLowerCase() === "f") ||
    (plain && e.key === "/" && !typing(e.target))
  ) {
    v.focusSearch();
    return true;
  }
  if (plain && e.key === "Escape") return v.escape();
  return false;
}
