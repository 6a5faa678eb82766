import { useEffect, useState } from "preact/hooks";
import type { ComponentChildren } from "preact";
import { Copy, FolderOpen, X } from "lucide-preact";
import type { FormatBytes } from "../format";
import type { ProcessInfo } from "../metrics";
import { stateLook } from "./processCells";
import { ArgumentList } from "./ArgumentList";
import {
  agoText,
  commandLineText,
  CUT_COPY_REASON,
  cutText,
  execText,
  ownerText,
  WITHHELD_TEXT,
  type ProcessDetails,
  type WithheldKey,
} from "./processDetails";
import { visibleText } from "../visibleText";
import { useOnScreen } from "../visibility";
import { ProcessHoldings } from "./HoldingsList";
import { readThroughBridge, type ReadHoldings } from "./processHoldings";

/** What the panel knows of its process's details so far. */
export type DetailsState =
  | { kind: "loading" }
  | { kind: "shown"; details: ProcessDetails }
  | { kind: "ended" }
  | { kind: "failed"; reason: string };

function Row(props: { label: string; children: ComponentChildren }) {
  return (
    <div class="grid grid-cols-[7rem_minmax(0,1fr)] gap-2 py-1.5">
      <dt class="text-xs uppercase tracking-wider text-hv-text-muted">{props.label}</dt>
      <dd class="min-w-0 break-words text-sm text-hv-text-main">{props.children}</dd>
    </div>
  );
}

/** A figure, or "--" with the system's reason as its tooltip. */
function Figure(props: {
  details: ProcessDetails | null;
  field: WithheldKey;
  text: string | null;
  testId: string;
}) {
  if (props.text !== null) return <span data-testid={props.testId}>{props.text}</span>;
  const reason = props.details?.withheld[props.field] ?? "";
  return (
    <span data-testid={props.testId} title={reason} class="cursor-help text-hv-text-muted">
      {WITHHELD_TEXT}
    </span>
  );
}

/**
 * The time that "how long ago" is told at: it moves on while the panel stays open, and stops
 * when the process is seen to have ended, whose age no longer grows. No clock runs while the
 * page or the view is hidden; shown again, it reads the present at once.
 */
function useAgeClock(ended: boolean): number {
  const shown = useOnScreen();
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    if (ended || !shown) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, [ended, shown]);
  return now;
}

const LINK_BUTTON =
  "flex w-fit items-center gap-1 rounded px-1.5 py-0.5 text-xs text-hv-primary hover:bg-hv-surface-hover";

/** Each argument as the process was given it, and a button that copies them as one line. */
function CommandLine(props: { details: ProcessDetails; formatBytes: FormatBytes }) {
  const { details } = props;
  const args = details.arguments;
  const [copied, setCopied] = useState(false);
  if (args === null)
    return <Figure details={details} field="arguments" text={null} testId="details-args" />;
  const cut = details.arguments_cut;
  return (
    <div class="flex flex-col gap-1">
      <ArgumentList args={args} />
      {cut && (
        <p data-testid="details-args-cut" class="text-xs text-hv-text-muted">
          {cutText(details, props.formatBytes)}
        </p>
      )}
      <button
        type="button"
        class={`${LINK_BUTTON} disabled:cursor-not-allowed disabled:opacity-50`}
        disabled={cut}
        title={cut ? CUT_COPY_REASON : `Copies: ${visibleText(commandLineText(args))}`}
        onClick={() => {
          void navigator.clipboard?.writeText(commandLineText(args)).then(() => setCopied(true));
        }}
      >
        <Copy class="size-3" />
        {copied ? "Copied" : "Copy"}
      </button>
    </div>
  );
}

/** The program's path; a file that can be shown gets its folder opened, or the failure said. */
function Executable(props: { details: ProcessDetails; onReveal: (path: string) => Promise<void> }) {
  const { details } = props;
  const [failure, setFailure] = useState<string | null>(null);
  const path = details.executable;
  const note = details.executable_note;
  return (
    <div class="flex flex-col gap-1">
      <div>
        <Figure details={details} field="executable" text={path} testId="details-exe" />
        {path !== null && note && (
          <span data-testid="details-exe-note" class="text-hv-text-muted">
            {" "}
            ({note})
          </span>
        )}
      </div>
      {path !== null && !note && (
        <button
          type="button"
          class={LINK_BUTTON}
          onClick={() => {
            setFailure(null);
            props
              .onReveal(path)
              .catch((error: unknown) =>
                setFailure(error instanceof Error ? error.message : String(error)),
              );
          }}
        >
          <FolderOpen class="size-3" />
          Open file location
        </button>
      )}
      {failure && (
        <p role="alert" data-testid="details-reveal-failed" class="text-xs text-hv-error">
          {failure}
        </p>
      )}
    </div>
  );
}

function Parent(props: {
  ppid: number;
  processes: readonly ProcessInfo[];
  onSelect: (p: ProcessInfo) => void;
}) {
  const { ppid } = props;
  const parent = ppid ? props.processes.find((q) => q.pid === ppid) : undefined;
  if (!parent)
    return (
      <span data-testid="details-parent" class="text-hv-text-muted">
        {ppid ? `pid ${ppid}, not listed` : "none"}
      </span>
    );
  return (
    <button
      type="button"
      data-testid="details-parent"
      class="text-left text-hv-primary hover:underline"
      onClick={() => props.onSelect(parent)}
    >
      {visibleText(parent.name)} ({parent.pid})
    </button>
  );
}

/** When it started and how long ago that was. Its clock is its own: a tick redraws only this. */
function Started(props: { details: ProcessDetails; ended: boolean }) {
  const now = useAgeClock(props.ended);
  const at = props.details.started_at;
  if (!(at > 0)) return <span class="text-hv-text-muted">{WITHHELD_TEXT}</span>;
  const started = new Date(at);
  return (
    <span data-testid="details-started">
      {started.toLocaleString()} ({agoText(at, now)})
    </span>
  );
}

function Memory(props: { details: ProcessDetails; formatBytes: FormatBytes }) {
  const { details } = props;
  const fields = [
    ["Own", "memory_private", "details-own-memory"],
    ["Shared", "memory_shared", "details-shared-memory"],
  ] as const;
  return fields.map(([label, field, testId]) => {
    const bytes = details[field];
    return (
      <div key={field}>
        {label}:{" "}
        <Figure
          details={details}
          field={field}
          text={bytes === null ? null : props.formatBytes(bytes)}
          testId={testId}
        />
      </div>
    );
  });
}

/** What the native side read of the process, with the figures the latest sample has of it. */
function DetailsList(props: {
  p: ProcessInfo;
  details: ProcessDetails;
  ended: boolean;
  processes: readonly ProcessInfo[];
  formatBytes: FormatBytes;
  onSelect: (p: ProcessInfo) => void;
  onReveal: (path: string) => Promise<void>;
}) {
  const { p, details } = props;
  return (
    <dl>
      <Row label="Command line">
        <CommandLine details={details} formatBytes={props.formatBytes} />
      </Row>
      <Row label="Executable">
        <Executable details={details} onReveal={props.onReveal} />
      </Row>
      <Row label="Owner">
        <Figure details={details} field="user" text={ownerText(details)} testId="details-user" />
      </Row>
      <Row label="Parent">
        <Parent
          ppid={p.ppid || details.ppid || 0}
          processes={props.processes}
          onSelect={props.onSelect}
        />
      </Row>
      <Row label="Started">
        <Started details={details} ended={props.ended} />
      </Row>
      <Row label="Threads">
        <span data-testid="details-threads">{p.threads ?? details.threads}</span>
      </Row>
      <Row label={/^-?\d+$/.test(details.priority ?? "") ? "Nice" : "Priority"}>
        <Figure
          details={details}
          field="priority"
          text={details.priority}
          testId="details-priority"
        />
      </Row>
      <Row label="State">{props.ended ? "ended" : stateLook(p.state).title || "--"}</Row>
      <Row label="Memory">
        <Memory details={details} formatBytes={props.formatBytes} />
      </Row>
    </dl>
  );
}

/** The panel's top: the process's name and pid, and the button that closes it. */
function PanelHeading(props: { p: ProcessInfo; onClose: () => void }) {
  const { p } = props;
  return (
    <div class="flex items-center gap-2 border-b border-hv-border-subtle px-4 py-3">
      <div class="min-w-0 flex-1">
        <div class="truncate font-semibold text-hv-text-main" title={visibleText(p.name)}>
          {visibleText(p.name)}
        </div>
        <div class="text-xs text-hv-text-muted">pid {p.pid}</div>
      </div>
      <button
        type="button"
        aria-label="Close the details"
        onClick={props.onClose}
        class="rounded p-1 text-hv-text-muted hover:bg-hv-surface-hover"
      >
        <X class="size-4" />
      </button>
    </div>
  );
}

/**
 * One process's details: beside the table where the window is wide, over it where it is not.
 * Escape closes it, as the view's keys say.
 */
export function ProcessDetailsPanel(props: {
  /** The process as the user picked it. */
  picked: ProcessInfo;
  /** The same process in the latest sample; null once a sample no longer lists it. */
  current: ProcessInfo | null;
  state: DetailsState;
  /** The name it ran under before it started another program while the panel was open. */
  replaced?: string;
  processes: readonly ProcessInfo[];
  formatBytes: FormatBytes;
  onSelect: (p: ProcessInfo) => void;
  onReveal: (path: string) => Promise<void>;
  onClose: () => void;
  /** Reads what the process holds, one list at a time; the native commands by default. */
  readHoldings?: ReadHoldings;
}) {
  const p = props.current ?? props.picked;
  const { state } = props;
  // An open list wants the room of its columns; over the table, where the window is narrow, it
  // takes it from nothing that is read.
  const [wide, setWide] = useState(false);
  // A zombie has ended too: only its entry waits for its parent.
  const ended =
    state.kind === "ended" || props.current === null || props.current.state === "zombie";
  return (
    <aside
      data-testid="process-details"
      aria-label={`Details of ${visibleText(p.name)}`}
      class={`process-details absolute bottom-6 right-6 top-6 z-20 flex ${wide ? "w-[36rem]" : "w-96"} max-w-[calc(100%-3rem)] flex-col overflow-hidden rounded-xl border border-hv-border bg-hv-surface shadow-lg lg:static lg:z-auto lg:ml-4 lg:max-w-none lg:shrink-0 lg:shadow-none`}
    >
      <PanelHeading p={p} onClose={props.onClose} />
      <div class="min-h-0 flex-1 overflow-y-auto px-4 py-2 select-text">
        {ended && (
          <p
            data-testid="details-ended"
            role="status"
            class="my-2 rounded-lg bg-hv-error/10 px-3 py-2 text-sm text-hv-error"
          >
            This process has ended.
          </p>
        )}
        {props.replaced !== undefined && !ended && (
          <p
            data-testid="details-exec"
            role="status"
            class="my-2 rounded-lg bg-hv-primary/10 px-3 py-2 text-sm text-hv-text-main"
          >
            {execText(props.replaced, p.name)}
          </p>
        )}
        {state.kind === "loading" && (
          <p class="my-2 text-sm text-hv-text-muted">Reading the details...</p>
        )}
        {state.kind === "failed" && (
          <p class="my-2 text-sm text-hv-error" data-testid="details-failed">
            {state.reason}
          </p>
        )}
        {state.kind === "shown" && (
          <DetailsList {...props} p={p} details={state.details} ended={ended} />
        )}
        {state.kind === "shown" && !ended && (
          // Keyed by the process: another one's lists start closed, with nothing of these.
          <ProcessHoldings
            key={`${p.pid}:${p.start_time}`}
            process={props.picked}
            read={props.readHoldings ?? readThroughBridge}
            formatBytes={props.formatBytes}
            onWide={setWide}
          />
        )}
      </div>
    </aside>
  );
}
