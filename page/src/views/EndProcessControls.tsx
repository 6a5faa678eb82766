// The context menu of a process row and the confirmation that names the process before it is
// ended. Both hold the process as it was when they opened, so a table that re-sorts underneath
// cannot change which process a click ends.
import { useEffect, useLayoutEffect, useRef } from "preact/hooks";
import { X } from "lucide-preact";
import type { ProcessInfo } from "../metrics";
import { noticeText, type EndNotice } from "./endRequest";
import { visibleText } from "../visibleText";
import { actionLabel, PRIORITY_STEPS, type ProcessAction } from "./processActions";

// Between Details and End: the actions that can be undone, then the priorities, lowest first.
const ACTIONS: readonly ProcessAction[] = [{ kind: "stop" }, { kind: "continue" }];

// Every item shows where the focus is; a refused one stays listed, dimmed, its reason as tooltip.
const MENU_ITEM =
  "block w-full cursor-pointer rounded px-3 py-1.5 text-left hover:bg-hv-surface-hover focus:bg-hv-surface-hover focus:outline-none focus-visible:ring-2 focus-visible:ring-hv-primary disabled:cursor-default disabled:opacity-50";

function ActionItem(props: { label: string; refusal: string | null; onClick: () => void }) {
  return (
    <button
      type="button"
      role="menuitem"
      class={`${MENU_ITEM} text-hv-text-main`}
      disabled={props.refusal !== null}
      aria-disabled={props.refusal !== null}
      title={props.refusal ?? undefined}
      onClick={props.onClick}
    >
      {props.label}
    </button>
  );
}

/**
 * Stop, continue, the signals and the priorities, each disabled with `refusal` when the checks
 * will refuse. Stop and continue of several rows, and any signal, are confirmed first: their
 * items end in "…".
 */
function ActionItems(props: {
  count: number;
  refusal: string | null;
  signals: boolean;
  onAct: (action: ProcessAction) => void;
  onAsk: (action: ProcessAction | null) => void;
}) {
  const { count, refusal } = props;
  return (
    <>
      {ACTIONS.map((action) => (
        <ActionItem
          key={action.kind}
          label={count > 1 ? `${actionLabel(action, count)}…` : actionLabel(action, 1)}
          refusal={refusal}
          onClick={() => (count > 1 ? props.onAsk(action) : props.onAct(action))}
        />
      ))}
      {props.signals && (
        <ActionItem label="Send signal…" refusal={refusal} onClick={() => props.onAsk(null)} />
      )}
      {PRIORITY_STEPS.map((action) => (
        <ActionItem
          key={actionLabel(action, 1)}
          label={actionLabel(action, count)}
          refusal={refusal}
          onClick={() => props.onAct(action)}
        />
      ))}
    </>
  );
}

/** Up, Down, Home and End move the focus among the menu's enabled items, round at the ends. */
function moveInMenu(e: KeyboardEvent, menu: HTMLElement): boolean {
  const steps: Record<string, number> = { ArrowDown: 1, ArrowUp: -1, Home: 0, End: 0 };
  if (!(e.key in steps)) return false;
  const items = Array.from(menu.querySelectorAll<HTMLButtonElement>("[role=menuitem]")).filter(
    (b) => !b.disabled,
  );
  if (items.length === 0) return true;
  const at = items.indexOf(menu.ownerDocument.activeElement as HTMLButtonElement);
  const next =
    e.key === "Home"
      ? 0
      : e.key === "End"
        ? items.length - 1
        : (at + steps[e.key] + items.length) % items.length;
  items[at < 0 && e.key === "ArrowUp" ? items.length - 1 : next].focus();
  return true;
}

/** Closes the menu on a click outside it, and when the window loses the focus or changes size. */
function useClosedWhenAway(menuRef: { current: HTMLDivElement | null }, onClose: () => void) {
  useEffect(() => {
    const doc = menuRef.current!.ownerDocument;
    const away = (e: Event) => {
      if (!menuRef.current?.contains(e.target as Node)) onClose();
    };
    doc.addEventListener("mousedown", away, true);
    doc.defaultView?.addEventListener("blur", onClose);
    doc.defaultView?.addEventListener("resize", onClose);
    return () => {
      doc.removeEventListener("mousedown", away, true);
      doc.defaultView?.removeEventListener("blur", onClose);
      doc.defaultView?.removeEventListener("resize", onClose);
    };
  }, [onClose]);
}

/** End process (of one or of several) and, for a row with children, End process tree. */
function EndItems(props: {
  refusal: string | null;
  count?: number;
  onEnd: () => void;
  treeSize?: number;
  onEndTree?: () => void;
}) {
  return (
    <>
      <button
        type="button"
        role="menuitem"
        class={`${MENU_ITEM} text-hv-error`}
        disabled={props.refusal !== null}
        aria-disabled={props.refusal !== null}
        title={props.refusal ?? undefined}
        onClick={props.onEnd}
      >
        {(props.count ?? 1) > 1 ? `End ${props.count} processes…` : "End process"}
      </button>
      {(props.treeSize ?? 0) > 1 && props.onEndTree && (
        <button
          type="button"
          role="menuitem"
          class={`${MENU_ITEM} text-hv-error`}
          onClick={props.onEndTree}
        >
          {`End process tree (${props.treeSize})…`}
        </button>
      )}
    </>
  );
}

/** The row's menu: Details first, so that the quick pick never ends anything. */
export function ProcessMenu(props: {
  x: number;
  y: number;
  /** Why End process would be refused; null when it is offered. */
  refusal: string | null;
  /** The rows it acts on: more than one when opened on one of several picked rows. */
  count?: number;
  onEnd: () => void;
  /** The processes of the row's whole tree (itself included) when it has children; else 0. */
  treeSize?: number;
  onEndTree?: () => void;
  /** Why stop, continue, a signal and a priority would be refused; null when they are offered. */
  actRefusal?: string | null;
  onAct?: (action: ProcessAction) => void;
  /** Opens the confirmation of `action`, or the choice of a signal (null). */
  onAsk?: (action: ProcessAction | null) => void;
  /** Whether the system has signals to choose from. */
  signals?: boolean;
  onDetails: () => void;
  onClose: () => void;
}) {
  const menuRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const menu = menuRef.current!;
    // Kept inside the window, however near its edge the click was.
    const doc = menu.ownerDocument.documentElement;
    menu.style.left = `${Math.max(0, Math.min(props.x, doc.clientWidth - menu.offsetWidth))}px`;
    menu.style.top = `${Math.max(0, Math.min(props.y, doc.clientHeight - menu.offsetHeight))}px`;
    (menu.firstElementChild as HTMLElement).focus();
  }, [props.x, props.y]);
  useClosedWhenAway(menuRef, props.onClose);
  return (
    <div
      ref={menuRef}
      role="menu"
      aria-label="Process"
      class="fixed z-40 min-w-40 rounded-lg border border-hv-border bg-hv-surface p-1 text-sm shadow-lg"
      onKeyDown={(e) => {
        if (e.key === "Escape" || e.key === "Tab") {
          e.preventDefault();
          props.onClose();
        } else if (moveInMenu(e, menuRef.current!)) e.preventDefault();
      }}
    >
      <button
        type="button"
        role="menuitem"
        class={`${MENU_ITEM} text-hv-text-main`}
        onClick={props.onDetails}
      >
        Details
      </button>
      {props.onAct && (
        <ActionItems
          count={props.count ?? 1}
          refusal={props.actRefusal ?? null}
          signals={props.signals ?? false}
          onAct={props.onAct}
          onAsk={props.onAsk ?? (() => {})}
        />
      )}
      <EndItems {...props} />
    </div>
  );
}

// A ring on whichever control has the focus, however it got there: the dialog opens with the
// focus on Cancel, and the user must see that before pressing Enter.
export const DIALOG_BUTTON =
  "cursor-pointer rounded-lg px-3 py-1.5 text-sm font-medium focus:outline-none focus:ring-2 focus:ring-hv-primary focus:ring-offset-2 focus:ring-offset-hv-surface disabled:cursor-default disabled:opacity-50";

/** What a confirmation of several processes names: those it will ask, and those refused already. */
export function splitRefused(
  processes: readonly ProcessInfo[],
  refusal: (p: ProcessInfo) => string | null,
) {
  const asked: ProcessInfo[] = [];
  const refused: { process: ProcessInfo; reason: string }[] = [];
  for (const p of processes) {
    const reason = refusal(p);
    if (reason === null) asked.push(p);
    else refused.push({ process: p, reason });
  }
  return { asked, refused };
}

export const who = (p: ProcessInfo) => (
  <>
    <span class="font-medium text-hv-text-main">{visibleText(p.name) || "a process"}</span> (pid{" "}
    <span class="font-mono tabular-nums">{p.pid}</span>)
  </>
);

/** What a confirmation of several asks, and how it leads the list of those refused. */
export interface ManyWords {
  question: (count: number) => string;
  refused: (count: number) => string;
}

const END_WORDS: ManyWords = {
  question: (n) =>
    `End ${n === 1 ? "this process" : `these ${n} processes`}? End asks each to stop, so it can save its work first; Force end stops them at once, and unsaved work is lost.`,
  refused: (n) => `halvix will not end ${n === 1 ? "this one" : "these"}:`,
};

/** The text of a confirmation for several: the list to ask, then those refused with why. */
export function ManyText(props: {
  asked: ProcessInfo[];
  refused: { process: ProcessInfo; reason: string }[];
  words?: ManyWords;
}) {
  const { asked, refused } = props;
  const words = props.words ?? END_WORDS;
  return (
    <div id="end-process-text" class="mt-2 text-sm text-hv-text-secondary">
      {asked.length > 0 && (
        <>
          <p>{words.question(asked.length)}</p>
          <ul class="mt-2 max-h-40 overflow-y-auto" data-testid="end-list">
            {asked.map((p) => (
              <li key={`${p.pid}:${p.start_time}`}>{who(p)}</li>
            ))}
          </ul>
        </>
      )}
      {refused.length > 0 && (
        <>
          <p class="mt-3 text-hv-error">{words.refused(refused.length)}</p>
          <ul class="mt-1 max-h-32 overflow-y-auto" data-testid="end-refused-list">
            {refused.map(({ process: p, reason }) => (
              <li key={`${p.pid}:${p.start_time}`}>
                {who(p)}: {reason}.
              </li>
            ))}
          </ul>
        </>
      )}
    </div>
  );
}

/**
 * The confirmation before ending one process or several. Each one refused up front is named with
 * its reason, apart from those that will be asked; with none left to ask, both ways to end are
 * disabled.
 */
export function EndProcessDialog(props: {
  processes: readonly ProcessInfo[];
  /** Why the request for a process would be refused, or null. */
  refusal: (p: ProcessInfo) => string | null;
  /** Called with the processes to ask, those not refused up front. */
  onEnd: (asked: ProcessInfo[], force: boolean) => void;
  onCancel: () => void;
  /** A whole tree, listed children first: the first process listed is not its top. */
  tree?: boolean;
}) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  // Cancel is the default: Enter on a dialog opened by mistake ends nothing.
  useLayoutEffect(() => cancelRef.current!.focus(), []);
  const { asked, refused } = splitRefused(props.processes, props.refusal);
  const one = props.processes.length === 1 ? props.processes[0] : null;
  const title = asked.length === 0 ? refused[0]?.reason : undefined;
  return (
    <div
      class="fixed inset-0 z-50 flex items-center justify-center bg-black/40"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) props.onCancel();
      }}
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby="end-process-title"
        aria-describedby="end-process-text"
        class="w-[26rem] max-w-[calc(100%-2rem)] rounded-xl border border-hv-border bg-hv-surface p-5 shadow-xl"
        onKeyDown={(e) => keepFocusInside(e, dialogRef.current!, props.onCancel)}
      >
        <h2 id="end-process-title" class="text-base font-semibold text-hv-text-main">
          {one
            ? "End process"
            : props.tree
              ? `End the tree of ${visibleText(props.processes.at(-1)!.name) || "a process"}: ${props.processes.length} processes`
              : `End ${props.processes.length} processes`}
        </h2>
        {one ? (
          <>
            <p id="end-process-text" class="mt-2 text-sm text-hv-text-secondary">
              End{" "}
              <span class="font-medium text-hv-text-main">
                {visibleText(one.name) || "this process"}
              </span>{" "}
              (pid <span class="font-mono tabular-nums">{one.pid}</span>)? End asks it to stop, so
              it can save its work first; Force end stops it at once, and unsaved work is lost.
            </p>
            {refused.length > 0 && (
              <p data-testid="end-refusal" class="mt-2 text-sm text-hv-error">
                halvix will not end it: {refused[0].reason}.
              </p>
            )}
          </>
        ) : (
          <ManyText asked={asked} refused={refused} />
        )}
        <DialogButtons
          cancelRef={cancelRef}
          disabled={asked.length === 0}
          title={title}
          onCancel={props.onCancel}
          onEnd={(force) => props.onEnd(asked, force)}
        />
      </div>
    </div>
  );
}

/** Cancel, Force end and End; the two ways to end disabled, with why, when nothing can be asked. */
function DialogButtons(props: {
  cancelRef: { current: HTMLButtonElement | null };
  disabled: boolean;
  title: string | undefined;
  onCancel: () => void;
  onEnd: (force: boolean) => void;
}) {
  const { disabled, title } = props;
  return (
    <div class="mt-5 flex justify-end gap-2">
      <button
        ref={props.cancelRef}
        type="button"
        class={`${DIALOG_BUTTON} border border-hv-border text-hv-text-main hover:bg-hv-surface-hover`}
        onClick={props.onCancel}
      >
        Cancel
      </button>
      <button
        type="button"
        disabled={disabled}
        title={title}
        class={`${DIALOG_BUTTON} border border-hv-error/50 text-hv-error hover:bg-hv-error/10`}
        onClick={() => props.onEnd(true)}
      >
        Force end
      </button>
      <button
        type="button"
        disabled={disabled}
        title={title}
        class={`${DIALOG_BUTTON} bg-hv-error text-white hover:opacity-90`}
        onClick={() => props.onEnd(false)}
      >
        End
      </button>
    </div>
  );
}

/**
 * Escape cancels; Tab and Shift+Tab go round the dialog's enabled controls and never leave it. A
 * group of choices is one stop, at its chosen one, as the arrows move within it.
 */
export function keepFocusInside(e: KeyboardEvent, dialog: HTMLElement, onCancel: () => void) {
  if (e.key === "Escape") {
    e.preventDefault();
    onCancel();
  } else if (e.key === "Tab") {
    const buttons = Array.from(
      dialog.querySelectorAll<HTMLButtonElement | HTMLInputElement>("button, input"),
    ).filter((b) => !b.disabled && (b.type !== "radio" || (b as HTMLInputElement).checked));
    const at = buttons.indexOf(dialog.ownerDocument.activeElement as HTMLButtonElement);
    const next = (at + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length;
    e.preventDefault();
    buttons[next].focus();
  }
}

/** How long a notice that needs nothing more of the user stays; a refusal stays until closed. */
export const NOTICE_MS = 6000;

/** The state a notice of several shows as a whole: the least settled of its processes'. */
const STATE_ORDER: EndNotice["state"][] = [
  "sending",
  "asked",
  "refused",
  "running",
  "ended",
  "done",
];
function overallState(notices: readonly EndNotice[]): EndNotice["state"] {
  return STATE_ORDER.find((state) => notices.some((n) => n.state === state)) ?? "ended";
}

/** The notice of the last request, in a line of its own below the table: it covers no row. */
export function EndNoticeBar(props: { notices: readonly EndNotice[]; onDismiss: () => void }) {
  const { notices } = props;
  const refused = notices.some((n) => n.state === "refused");
  return (
    <div
      role={refused ? "alert" : "status"}
      data-testid="end-notice"
      data-state={overallState(notices)}
      class={`mt-2 flex max-h-40 shrink-0 items-start gap-3 self-center overflow-y-auto rounded-lg border bg-hv-surface px-4 py-2 text-sm shadow-sm ${
        refused ? "border-hv-error/50" : "border-hv-border"
      }`}
    >
      <ul class="flex flex-col gap-0.5">
        {notices.map((n) => (
          <li
            key={n.key}
            data-testid="end-notice-line"
            data-state={n.state}
            class={n.state === "refused" ? "text-hv-error" : "text-hv-text-main"}
          >
            {noticeText(n)}
          </li>
        ))}
      </ul>
      <button
        type="button"
        aria-label="Dismiss"
        class="shrink-0 cursor-pointer rounded p-1 hover:bg-hv-surface-hover"
        onClick={props.onDismiss}
      >
        <X class="size-3 text-hv-text-muted" />
      </button>
    </div>
  );
}
