// Who halvix is among the processes it lists: asked of the native side once per view.
import { useEffect, useState } from "preact/hooks";
import { invoke } from "../bridge";
import { GET_SYSTEM_INFO } from "../protocol";
import { UNKNOWN_SELF, type Self } from "./endRequest";

export function useSelf(): Self {
  const [self, setSelf] = useState<Self>(UNKNOWN_SELF);
  useEffect(() => {
    let live = true;
    invoke<{ pid?: unknown; username?: unknown; signals?: unknown }>(GET_SYSTEM_INFO).then(
      (info) => {
        if (!live || info === null || typeof info !== "object") return;
        setSelf({
          pid: typeof info.pid === "number" ? info.pid : null,
          username: typeof info.username === "string" ? info.username : null,
          signals: Array.isArray(info.signals)
            ? info.signals.filter((s): s is string => typeof s === "string")
            : [],
        });
      },
      // Without the answer the page refuses nothing up front; the native side still checks.
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return self;
}
