import { useEffect, useRef } from "preact/hooks";
import { listen, type Unlisten } from "./bridge";

/**
 * Keeps the subscription that `start` makes until the returned function is called. If that comes
 * before the subscription is in place, it is ended as soon as it is, so no handler stays
 * registered with the native side. A subscription that fails is not retried.
 */
function subscribe(start: () => Promise<Unlisten>): () => void {
  let disposed = false;
  let stop: Unlisten | null = null;
  start().then(
    (end) => {
      if (disposed) end().catch(() => {});
      else stop = end;
    },
    () => {},
  );
  return () => {
    disposed = true;
    stop?.().catch(() => {});
  };
}

/**
 * Hands each payload of the native event `event` to `take`, subscribed once for the life of the
 * component; nothing reaches it once the component is gone. Without a bridge, nothing comes.
 */
export function useNativeEvent<T>(event: string, take: (payload: T) => void) {
  const latest = useRef(take);
  latest.current = take;
  useEffect(() => {
    let live = true;
    const stop = subscribe(() =>
      listen<T>(event, (e) => {
        if (live) latest.current(e.payload);
      }),
    );
    return () => {
      live = false;
      stop();
    };
  }, []);
}
