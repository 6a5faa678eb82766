// The requests to end a process: the confirmation on screen, the request itself, and the notice
// that follows it over the next samples until it has said its piece.
import { useEffect, useRef, useState } from "preact/hooks";
import type { ProcessInfo } from "../metrics";
import { followNotice, type EndNotice, type EndProcess } from "./endRequest";
import { processKey } from "./processKey";
import { NOTICE_MS } from "./EndProcessControls";

export function useEndRequests(processes: ProcessInfo[], endProcess: EndProcess) {
  const [confirming, setConfirming] = useState<ProcessInfo | null>(null);
  const [notice, setNotice] = useState<EndNotice | null>(null);
  const latest = useRef(processes);
  latest.current = processes;
  const request = useRef(0);

  // Each sample tells whether a process that was asked to end has gone.
  useEffect(() => setNotice((n) => n && followNotice(n, processes)), [processes]);
  // A notice that has told its outcome goes by itself; a refusal waits to be read and closed.
  const settled = notice !== null && (notice.state === "ended" || notice.state === "running");
  useEffect(() => {
    if (!settled) return;
    const timer = setTimeout(() => setNotice(null), NOTICE_MS);
    return () => clearTimeout(timer);
  }, [settled, notice?.key, notice?.state]);

  const confirmed = async (p: ProcessInfo, force: boolean) => {
    setConfirming(null);
    const id = ++request.current;
    const base = { key: processKey(p), name: p.name, pid: p.pid, force };
    setNotice({ ...base, state: "sending" });
    try {
      await endProcess(p, force);
      // Only a sample taken after the answer tells whether it has gone.
      if (id === request.current) setNotice({ ...base, state: "asked", seenIn: latest.current });
    } catch (error) {
      const reason = error instanceof Error ? error.message : String(error);
      if (id === request.current) setNotice({ ...base, state: "refused", reason });
    }
  };

  const reset = () => {
    setConfirming(null);
    setNotice(null);
    request.current++; // an answer still on its way belongs to the view as it was
  };
  return {
    confirming,
    confirm: setConfirming,
    cancel: () => setConfirming(null),
    confirmed,
    notice,
    dismiss: () => setNotice(null),
    reset,
  };
}
