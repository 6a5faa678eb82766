// Whether the page is on screen. While it is not, the page takes samples in but draws nothing and
// runs no timer of its own. The web view hides the document when its window is minimised; the
// shell tells the page what the web view does not see itself (its window unmapped or fully
// covered) with the event `window-visibility`, whose payload is {"visible": boolean}.
import { createContext } from "preact";
import { useContext, useEffect, useRef, useState } from "preact/hooks";
import { WINDOW_VISIBILITY_EVENT } from "./protocol";
import { useNativeEvent } from "./useNativeEvent";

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
export function useWindowVisibility(visibility: PageVisibility = pageVisibility) {
  useNativeEvent<{ visible?: unknown } | null>(WINDOW_VISIBILITY_EVENT, (payload) => {
    const visible = payload?.visible;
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

/**
 * Whether the view around a component is the one on screen. A view once visited stays in the
 * document while another is shown (mounting and unmounting whole views on every switch made the
 * web process keep a little more each time); hidden, it runs no timer of its own, and it starts
 * afresh when shown again, as a new view would.
 */
export const ViewShown = createContext(true);

/** The page shown and the component's view the one on screen. */
export function useOnScreen(): boolean {
  const viewShown = useContext(ViewShown);
  return usePageShown() && viewShown;
}

/** Runs `reset` each time the component's view is hidden, so that it is fresh when next shown. */
export function useResetWhenHidden(reset: () => void) {
  const viewShown = useContext(ViewShown);
  const latest = useRef(reset);
  latest.current = reset;
  useEffect(() => {
    if (!viewShown) latest.current();
  }, [viewShown]);
}
