// Beneath a history chart: the processes that used most of the resource in the last hovered
// sample. It stays when the pointer leaves the chart, so that its links can be reached.
import { useContext, useState } from "preact/hooks";
import { fixed, formatBytes, formatRate } from "../format";
import type { Leader, LeaderKind } from "../leaders";
import type { HistoryPoint } from "../metrics";
import { useResetWhenHidden } from "../visibility";
import { indexOfKey, processKey } from "./processKey";
import { ProcessLinksContext } from "./processLinks";

/** "12.5%", "1.2 GB (15%)", "3 MB/s (40%)": what the leader used, and its share of the whole. */
export function leaderFigure(kind: LeaderKind, leader: Leader): string {
  const share = leader.share === null ? null : `${fixed(leader.share, 1)}%`;
  if (kind === "cpu") return share ?? `${fixed(leader.value, 1)}%`;
  const used = kind === "memory" ? formatBytes(leader.value) : formatRate(leader.value);
  return share === null ? used : `${used} (${share})`;
}

/** The last point hovered that names its leaders, and what the chart calls with each hover. */
export function usePinnedPoint() {
  const [pinned, setPinned] = useState<HistoryPoint | null>(null);
  useResetWhenHidden(() => setPinned(null));
  const onPoints = (points: readonly HistoryPoint[]) => {
    const named = points.find((p) => p.leaders !== undefined);
    if (named) setPinned((old) => (old === named ? old : named));
  };
  return { pinned, onPoints };
}

function LeaderLine(props: { kind: LeaderKind; leader: Leader }) {
  const links = useContext(ProcessLinksContext);
  const { leader } = props;
  const key = processKey(leader);
  // The same pid with another start time is another process: the one named has ended.
  const running = links !== null && indexOfKey(links.processes, key) >= 0;
  const name = leader.name || `pid ${leader.pid}`;
  return (
    <li class="flex items-baseline gap-3" data-testid="point-leader" data-pid={leader.pid}>
      {running && links ? (
        <button
          type="button"
          class="min-w-0 truncate rounded text-left text-hv-primary underline decoration-dotted underline-offset-2 hover:decoration-solid focus:outline-none focus-visible:ring-2 focus-visible:ring-hv-primary"
          title={`Show ${name} (pid ${leader.pid}) in Processes`}
          onClick={() => links.open(key)}
        >
          {name}
        </button>
      ) : (
        <span class="min-w-0 truncate text-hv-text-main">{name}</span>
      )}
      <span class="font-mono tabular-nums text-hv-text-muted">pid {leader.pid}</span>
      <span class="ml-auto tabular-nums text-hv-text-secondary">
        {leaderFigure(props.kind, leader)}
      </span>
      {!running && <span class="text-hv-text-muted">ended</span>}
    </li>
  );
}

function Heading(props: { children: string }) {
  return <p class="mb-1 text-hv-text-muted">{props.children}</p>;
}

/** The pinned point's leaders, or what stands in for them. */
export function PointLeadersNote(props: { pinned: HistoryPoint | null; what: string }) {
  const { pinned } = props;
  let body: preact.JSX.Element;
  if (!pinned)
    body = (
      <Heading>{`Point at the chart to see which processes used most ${props.what}.`}</Heading>
    );
  else if (!pinned.leaders)
    body = (
      <Heading>{`${pinned.time}: taken while the window was hidden, without the processes' figures.`}</Heading>
    );
  else if (pinned.leaders.list.length === 0)
    body = <Heading>{`${pinned.time}: no process used any.`}</Heading>;
  else {
    const { kind, list } = pinned.leaders;
    body = (
      <>
        <Heading>{`${pinned.time}: most ${props.what}`}</Heading>
        <ol class="flex flex-col gap-1">
          {list.map((l) => (
            <LeaderLine key={processKey(l)} kind={kind} leader={l} />
          ))}
        </ol>
      </>
    );
  }
  return (
    <div class="mt-3 min-h-[5.5rem] px-2 text-xs" data-testid="point-leaders">
      {body}
    </div>
  );
}
