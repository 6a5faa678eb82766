// The requests to end processes, or to stop, continue or lower them: the confirmation on screen,
// the requests themselves (one per process, each with its own identity check on the native side),
// and the notice that follows them over the next samples until it has said its piece.
import { useEffect, useRef, useState } from "preact/hooks";
import type { ProcessInfo } from "../metrics";
import { followNotice, type EndNotice, type EndProcess } from "./endRequest";
import { actThroughBridge, type ActOnProcess, type ProcessAction } from "./processActions";
import { processKey } from "./processKey";
import { NOTICE_MS } from "./EndProcessControls";

const NO_NOTICES: readonly EndNotice[] = [];

/** A confirmation of an action other than ending, for the processes it opened with. */
interface Asking {
  list: readonly ProcessInfo[];
  /** Stop or continue; null while the signal is still to be chosen. */
  action: ProcessAction | null;
}

/** Whether every process of the notice has told its outcome and none was refused. */
function settled(notices: readonly EndNotice[]): boolean {
  return (
    notices.length > 0 &&
    notices.every((n) => n.state === "ended" || n.state === "running" || n.state === "done")
  );
}

/**
 * Asks `ask` of each of `list`, one after another when `inOrder`, else all at once, and passes
 * each one's outcome to `told`: null when asked, else the refusal.
 */
async function askEach(
  list: readonly ProcessInfo[],
  inOrder: boolean,
  ask: (p: ProcessInfo) => Promise<void>,
  told: (at: number, refusal: string | null) => void,
) {
  const one = async (p: ProcessInfo, i: number) => {
    try {
      await ask(p);
      told(i, null);
    } catch (error) {
      told(i, error instanceof Error ? error.message : String(error));
    }
  };
  if (inOrder) {
    for (const [i, p] of list.entries()) await one(p, i);
  } else {
    await Promise.all(list.map(one));
  }
}

/** The confirmation on screen, if any: of an end (one, several or a tree), or of another action. */
function useConfirmations() {
  const [confirming, setConfirming] = useState<readonly ProcessInfo[] | null>(null);
  const [asking, setAsking] = useState<Asking | null>(null);
  // A tree is ended one process after another, children first; a set of rows all at once.
  const inOrder = useRef(false);
  return {
    /** The processes the open confirmation names, one or several; null while none is open. */
    confirming,
    confirm: (list: ProcessInfo | readonly ProcessInfo[]) => {
      inOrder.current = false;
      setConfirming(Array.isArray(list) ? list : [list as ProcessInfo]);
    },
    /** A whole tree, listed children first, to be ended in that order. */
    confirmTree: (list: readonly ProcessInfo[]) => {
      inOrder.current = true;
      setConfirming(list);
    },
    /** Whether the open confirmation is of a whole tree. */
    tree: inOrder.current,
    inOrder,
    cancel: () => (setConfirming(null), setAsking(null)),
    /** The open confirmation of another action, or the choice of a signal; null while none is. */
    asking,
    /** Asks before `action` on the list (null: the user picks a signal first). */
    ask: (list: readonly ProcessInfo[], action: ProcessAction | null) =>
      setAsking({ list, action }),
  };
}

export function useEndRequests(
  processes: ProcessInfo[],
  endProcess: EndProcess,
  actOn: ActOnProcess = actThroughBridge,
) {
  const { inOrder, ...confirmations } = useConfirmations();
  const [notices, setNotices] = useState<readonly EndNotice[]>(NO_NOTICES);
  const latest = useRef(processes);
  latest.current = processes;
  const request = useRef(0);

  // Each sample tells whether a process that was asked to end has gone.
  useEffect(() => setNotices((list) => list.map((n) => followNotice(n, processes))), [processes]);
  // A notice that has told every outcome goes by itself; a refusal waits to be read and closed.
  const done = settled(notices);
  useEffect(() => {
    if (!done) return;
    const timer = setTimeout(() => setNotices(NO_NOTICES), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [done, notices.map((n) => `${n.key}=${n.state}`).join()]);

  /**
   * Sends one request for each of `list`, all at once; the notice tells each one's outcome. An
   * end is told by the samples after it; another action by its answer alone.
   */
  const send = async (
    list: readonly ProcessInfo[],
    force: boolean,
    action: ProcessAction | undefined,
    ask: (p: ProcessInfo) => Promise<void>,
  ) => {
    confirmations.cancel();
    const id = ++request.current;
    const bases = list.map((p) => ({
      key: processKey(p),
      name: p.name,
      pid: p.pid,
      force,
      action,
    }));
    setNotices(bases.map((b) => ({ ...b, state: "sending" })));
    const settle = (at: number, notice: EndNotice) => {
      if (id === request.current) setNotices((ns) => ns.map((n, i) => (i === at ? notice : n)));
    };
    await askEach(list, !action && inOrder.current, ask, (i, reason) => {
      if (reason !== null) settle(i, { ...bases[i], state: "refused", reason });
      else if (action) settle(i, { ...bases[i], state: "done" });
      // Only a sample taken after the answer tells whether it has gone.
      else settle(i, { ...bases[i], state: "asked", seenIn: latest.current });
    });
  };
  const confirmed = (list: readonly ProcessInfo[], force: boolean) =>
    send(list, force, undefined, (p) => endProcess(p, force));
  const acted = (list: readonly ProcessInfo[], action: ProcessAction) =>
    send(list, false, action, (p) => actOn(p, action));

  const reset = () => {
    confirmations.cancel();
    setNotices(NO_NOTICES);
    request.current++; // an answer still on its way belongs to the view as it was
  };
  return {
    ...confirmations,
    confirmed,
    /** Stops, continues or lowers the priority of each of the list, at once. */
    acted,
    notices,
    dismiss: () => setNotices(NO_NOTICES),
    reset,
  };
}
