// The page-wide shortcuts: Ctrl+1, 2 and 3 show the views in the header's order; Ctrl+W and
// Ctrl+Q close the window, through the shell like every other request (Alt+F4 is the system's).
import { useEffect, useRef } from "preact/hooks";
import { invoke } from "./bridge";
import { WINDOW_CLOSE, type ViewId } from "./protocol";

/** The views in the header's order, as Ctrl+1 to Ctrl+3 pick them. */
export const VIEW_KEYS: readonly ViewId[] = ["dashboard", "resources", "processes"];

export type AppShortcut = { view: ViewId } | { close: true } | null;

/** What a key press asks of the page as a whole; null when it is not one of its shortcuts. */
export function appShortcut(e: KeyboardEvent): AppShortcut {
  if (!e.ctrlKey || e.altKey || e.metaKey || e.shiftKey || e.defaultPrevented) return null;
  const view = VIEW_KEYS[Number(e.key) - 1];
  if (/^[1-9]$/.test(e.key) && view) return { view };
  const key = e.key.toLowerCase();
  if (key === "w" || key === "q") return { close: true };
  return null;
}

export function useAppShortcuts(show: (view: ViewId) => void) {
  const latest = useRef(show);
  latest.current = show;
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const shortcut = appShortcut(e);
      if (!shortcut) return;
      e.preventDefault();
      if ("view" in shortcut) latest.current(shortcut.view);
      // Nothing to tell the user when the shell refuses: the window simply stays.
      else void invoke(WINDOW_CLOSE).catch(() => {});
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);
}
