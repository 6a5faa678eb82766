// The page's half of the shell bridge. The shell's injected script and this module meet on DOM
// events of `window`, each detail a JSON text:
//   halvix-ipc-request  page -> native  {"id":N,"cmd":"...","args":{...}}
//   halvix-ipc-response native -> page  {"id":N,"ok":true,"payload":...} | {"id":N,"ok":false,"error":"..."}
//   halvix-ipc-event    native -> page  {"handler":H,"event":{"event":"name","id":E,"payload":...}}

import { EVENT_LISTEN, EVENT_UNLISTEN } from "./protocol";

export const REQUEST_EVENT = "halvix-ipc-request";
export const RESPONSE_EVENT = "halvix-ipc-response";
export const NATIVE_EVENT = "halvix-ipc-event";

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type Unlisten = () => Promise<void>;

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: (event: BridgeEvent<T>) => void): Promise<Unlisten>;
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (reason: Error) => void;
}

function parseDetail(detail: unknown): Record<string, unknown> | null {
  if (typeof detail !== "string") return null;
  try {
    const value: unknown = JSON.parse(detail);
    return value !== null && typeof value === "object" ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

/** A bridge speaking over the DOM events of `target` (the window, or a test's stand-in). */
export function createBridge(target: EventTarget): Bridge {
  let nextRequest = 1;
  let nextHandler = 1;
  const pending = new Map<number, Pending>();
  const handlers = new Map<
    number,
    { event: string; handler: (event: BridgeEvent<unknown>) => void }
  >();

  target.addEventListener(RESPONSE_EVENT, (e) => {
    const message = parseDetail((e as CustomEvent).detail);
    if (!message || typeof message.id !== "number") return;
    const request = pending.get(message.id);
    if (!request) return;
    pending.delete(message.id);
    if (message.ok === true) request.resolve(message.payload);
    else
      request.reject(
        new Error(typeof message.error === "string" ? message.error : "request failed"),
      );
  });

  target.addEventListener(NATIVE_EVENT, (e) => {
    const message = parseDetail((e as CustomEvent).detail);
    if (!message || typeof message.handler !== "number") return;
    const entry = handlers.get(message.handler);
    const event = message.event as BridgeEvent<unknown> | undefined;
    if (!entry || !event || typeof event !== "object" || event.event !== entry.event) return;
    entry.handler(event);
  });

  function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
    const id = nextRequest++;
    return new Promise<T>((resolve, reject) => {
      pending.set(id, { resolve: resolve as (value: unknown) => void, reject });
      target.dispatchEvent(
        new CustomEvent(REQUEST_EVENT, { detail: JSON.stringify({ id, cmd, args }) }),
      );
    });
  }

  async function listen<T>(
    event: string,
    handler: (event: BridgeEvent<T>) => void,
  ): Promise<Unlisten> {
    const handlerId = nextHandler++;
    handlers.set(handlerId, { event, handler: handler as (event: BridgeEvent<unknown>) => void });
    let eventId: unknown;
    try {
      eventId = await invoke(EVENT_LISTEN, { event, handler: handlerId });
    } catch (error) {
      handlers.delete(handlerId);
      throw error;
    }
    let done = false;
    return async () => {
      if (done) return;
      done = true;
      handlers.delete(handlerId);
      await invoke(EVENT_UNLISTEN, { event, eventId });
    };
  }

  return { invoke, listen };
}

const windowBridge: Bridge | null = typeof window === "undefined" ? null : createBridge(window);

export function invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  return windowBridge ? windowBridge.invoke<T>(cmd, args) : Promise.reject(new Error("no bridge"));
}

export function listen<T = unknown>(
  event: string,
  handler: (event: BridgeEvent<T>) => void,
): Promise<Unlisten> {
  return windowBridge
    ? windowBridge.listen<T>(event, handler)
    : Promise.reject(new Error("no bridge"));
}
