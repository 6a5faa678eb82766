import { useEffect, useRef } from "preact/hooks";
import { invoke } from "./bridge";
import { SET_SHOWN_VIEW, type ViewId } from "./protocol";
import { pageVisibility } from "./visibility";

function tellShown(view: ViewId, shown: boolean) {
  invoke(SET_SHOWN_VIEW, { view, shown }).catch(() => {
    // Without the command the native side reads what it always reads; nothing to do.
  });
}

/**
 * Tells the native side which view is shown, and each time the page is hidden or shown again: it
 * gathers the costly figures (processor frequency, the process list, every process's I/O) only
 * for the view that shows them, and reads no process while the page is hidden.
 */
export function useShownViewReport(view: ViewId) {
  const shownView = useRef(view);
  useEffect(() => pageVisibility.watch((shown) => tellShown(shownView.current, shown)), []);
  useEffect(() => {
    shownView.current = view;
    tellShown(view, pageVisibility.shown());
  }, [view]);
}
