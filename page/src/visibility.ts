// Whether the page is on screen. While it is not, the page takes samples in but draws nothing and
// runs no timer of its own. The web view hides the document when its window is minimised; the
// shell tells the page what the web view does not see itself (its window unmapped or fully
// covered) with the event `window-visibility`, whose payload is {"visible": boolean}.
import { useEffect, useState } from "preact/hooks";
import { listen } from "./bridge";

export const WINDOW_VISIBILITY_EVENT = "window-visibility";

type Watcher = (shown: boolean) => void;

export interface PageVisibility {
  shown(): boolean;
  /** Calls `watcher` with the new state at each change; returns the function that stops it. */
  watch(watcher: Watcher): () => void;
  /** What the shell last said of the window; the page is shown only while both agree. */
  setWindowVisible(visible: boolean): void;
}

export function createPageVisibility(doc: Document): PageVisibility {
  const watchers = new Set<Watcher>();
  let windowVisible = true;
  const current = () => windowVisible && doc.visibilityState !== "hidden";
  let last = current();
  const update = () => {
    const now = current();
    if (now === last) return;
    last = now;
    for (const watcher of Array.from(watchers)) watcher(now);
  };
  doc.addEventListener("visibilitychange", update);
  return {
    shown: () => last,
    watch(watcher) {
      watchers.add(watcher);
      return () => watchers.delete(watcher);
    },
    setWindowVisible(visible) {
      windowVisible = visible;
      update();
    },
  };
}

export const pageVisibility: PageVisibility =
  typeof document === "undefined"
    ? { shown: () => true, watch: () => () => {}, setWindowVisible: () => {} }
    : createPageVisibility(document);

/** Follows the shell's word on the window for the life of the page; without a shell, nothing. */
export function listenWindowVisibility(visibility: PageVisibility = pageVisibility) {
  return listen<{ visible?: unknown }>(WINDOW_VISIBILITY_EVENT, (event) => {
    const visible = event.payload?.visible;
    if (typeof visible === "boolean") visibility.setWindowVisible(visible);
  });
}

/** The page's shown state as component state: a change draws the component once. */
export function usePageShown(): boolean {
  const [shown, setShown] = useState(pageVisibility.shown);
  useEffect(() => {
    setShown(pageVisibility.shown());
    return pageVisibility.watch(setShown);
  }, []);
  return shown;
}
