// The confirmation of an action other than ending: stop or continue of several rows at once, and
// any signal, which the user picks here. Like the end confirmation it holds the processes as they
// were when it opened, lists them, and names those refused up front with their reasons.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { ProcessInfo } from "../metrics";
import { visibleText } from "../visibleText";
import {
  DIALOG_BUTTON,
  keepFocusInside,
  ManyText,
  splitRefused,
  who,
  type ManyWords,
} from "./EndProcessControls";
import { SIGNALS, type ProcessAction, type SignalName } from "./processActions";

/** What the dialog asks and its button says, for `action` (null: a signal to be chosen). */
function wordsOf(action: ProcessAction | null): ManyWords & { verb: string } {
  const these = (n: number) => (n === 1 ? "this process" : `these ${n} processes`);
  const refused = (n: number) => `halvix will not act on ${n === 1 ? "this one" : "these"}:`;
  if (action?.kind === "stop")
    return {
      verb: "Stop",
      question: (n) => `Stop ${these(n)}? Each pauses where it is, until it is continued.`,
      refused,
    };
  if (action?.kind === "continue")
    return {
      verb: "Continue",
      question: (n) => `Continue ${these(n)}? Each runs on from where it was stopped.`,
      refused,
    };
  return { verb: "Send", question: (n) => `Send the signal to ${these(n)}:`, refused };
}

function titleOf(action: ProcessAction | null, processes: readonly ProcessInfo[]): string {
  const whom =
    processes.length === 1
      ? visibleText(processes[0].name) || "a process"
      : `${processes.length} processes`;
  if (action?.kind === "stop") return `Stop ${whom}`;
  if (action?.kind === "continue") return `Continue ${whom}`;
  return `Send a signal to ${whom}`;
}

/** The signals as one group of choices: the arrows move within it, Tab leaves it. */
function SignalChoice(props: { chosen: SignalName; onChoose: (s: SignalName) => void }) {
  return (
    <fieldset class="mt-3" data-testid="signal-choice">
      <legend class="text-xs uppercase tracking-wider text-hv-text-muted">Signal</legend>
      {SIGNALS.map(([name, meaning]) => (
        <label
          key={name}
          class="mt-1 flex cursor-pointer items-baseline gap-2 rounded px-1 py-0.5 text-sm hover:bg-hv-surface-hover"
        >
          <input
            type="radio"
            name="signal"
            value={name}
            checked={props.chosen === name}
            onChange={() => props.onChoose(name)}
            class="relative top-0.5 size-3.5 shrink-0 cursor-pointer appearance-none rounded-full border border-hv-text-muted checked:border-4 checked:border-hv-primary focus:outline-none focus-visible:ring-2 focus-visible:ring-hv-primary focus-visible:ring-offset-1 focus-visible:ring-offset-hv-surface"
          />
          <span class="font-mono font-medium text-hv-text-main">{name}</span>
          <span class="text-hv-text-secondary">{meaning}</span>
        </label>
      ))}
    </fieldset>
  );
}

/**
 * Asks before stopping or continuing several processes, and for the signal to send to one or
 * several; `onAct` gets those not refused up front and the action chosen.
 */
export function ActionDialog(props: {
  processes: readonly ProcessInfo[];
  /** Stop or continue; null to choose a signal in the dialog. */
  action: ProcessAction | null;
  refusal: (p: ProcessInfo) => string | null;
  onAct: (asked: ProcessInfo[], action: ProcessAction) => void;
  onCancel: () => void;
}) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<HTMLButtonElement>(null);
  const [signal, setSignal] = useState<SignalName>("SIGTERM");
  // The choice takes the focus where there is one; else Cancel, so Enter by mistake does nothing.
  useLayoutEffect(() => {
    const chosen = dialogRef.current!.querySelector<HTMLInputElement>("input:checked");
    (chosen ?? cancelRef.current!).focus();
  }, []);
  const { asked, refused } = splitRefused(props.processes, props.refusal);
  const words = wordsOf(props.action);
  const action: ProcessAction = props.action ?? { kind: "signal", signal };
  const one = props.processes.length === 1 && props.action === null;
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
        aria-labelledby="action-title"
        aria-describedby="end-process-text"
        data-testid="action-dialog"
        class="max-h-[calc(100%-2rem)] w-[28rem] max-w-[calc(100%-2rem)] overflow-y-auto rounded-xl border border-hv-border bg-hv-surface p-5 shadow-xl"
        onKeyDown={(e) => keepFocusInside(e, dialogRef.current!, props.onCancel)}
      >
        <h2 id="action-title" class="text-base font-semibold text-hv-text-main">
          {titleOf(props.action, props.processes)}
        </h2>
        {one ? (
          <p id="end-process-text" class="mt-2 text-sm text-hv-text-secondary">
            Send {who(props.processes[0])} the signal below. A program may catch most signals and do
            as it likes; SIGKILL it cannot.
            {refused.length > 0 && (
              <span data-testid="end-refusal" class="mt-2 block text-hv-error">
                halvix will not act on it: {refused[0].reason}.
              </span>
            )}
          </p>
        ) : (
          <ManyText asked={asked} refused={refused} words={words} />
        )}
        {props.action === null && <SignalChoice chosen={signal} onChoose={setSignal} />}
        <div class="mt-5 flex justify-end gap-2">
          <button
            ref={cancelRef}
            type="button"
            class={`${DIALOG_BUTTON} border border-hv-border text-hv-text-main hover:bg-hv-surface-hover`}
            onClick={props.onCancel}
          >
            Cancel
          </button>
          <button
            type="button"
            disabled={asked.length === 0}
            title={asked.length === 0 ? refused[0]?.reason : undefined}
            class={`${DIALOG_BUTTON} bg-hv-primary text-hv-bg-main hover:opacity-90`}
            onClick={() => props.onAct(asked, action)}
          >
            {words.verb}
          </button>
        </div>
      </div>
    </div>
  );
}
