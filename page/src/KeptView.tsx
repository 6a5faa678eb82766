import { render, type VNode } from "preact";
import { useLayoutEffect, useRef } from "preact/hooks";
import { ViewShown } from "./visibility";

export interface KeptViewProps {
  shown: boolean;
  /** Builds the view's element; called only while the view is shown. */
  view: () => VNode;
}

/**
 * A view that stays in the document once visited, hidden while another is shown. Mounting and
 * unmounting whole views at every switch left the web process a little larger each time (its
 * floor after a full collection rose for as long as views were switched); a kept view costs its
 * document once. Hidden, it is not drawn, so a sample changes nothing in it; its own timers
 * follow `ViewShown`.
 *
 * The view is drawn into its own root: the renderer's elements point to the elements they were
 * last drawn in, so a hidden view drawn inside the page's tree would keep that whole old tree,
 * and with it the other views' old trees, one more at every switch.
 */
export function KeptView({ shown, view }: KeptViewProps) {
  const box = useRef<HTMLDivElement>(null);
  const drawn = useRef<VNode | null>(null);
  if (shown || drawn.current === null) drawn.current = view();
  const element = drawn.current;
  useLayoutEffect(() => {
    render(<ViewShown.Provider value={shown}>{element}</ViewShown.Provider>, box.current!);
  }, [shown, element]);
  useLayoutEffect(() => {
    const root = box.current!;
    return () => render(null, root);
  }, []);
  return <div ref={box} hidden={!shown} />;
}

export interface KeptViewsProps<K extends string> {
  shown: K;
  /** Each view's builder, in the order of the views in the document. */
  views: Record<K, () => VNode>;
}

/** The views visited so far, each built when first shown and kept from then on. */
export function KeptViews<K extends string>({ shown, views }: KeptViewsProps<K>) {
  const visited = useRef(new Set<K>());
  visited.current.add(shown);
  return (
    <>
      {(Object.keys(views) as K[])
        .filter((id) => visited.current.has(id))
        .map((id) => (
          <KeptView key={id} shown={id === shown} view={views[id]} />
        ))}
    </>
  );
}
