// A stand-in for the shell's side of the bridge, speaking the same DOM events. It must stay
// self-contained: the browser tests inject its source text into the page before any script runs.

export interface FakeBridgeOptions {
  /** The answer to get_system_info; null makes the request fail as the shell does without the command. */
  systemInfo?: {
    username: string;
    hostname: string;
    os: string;
    pid?: number;
    signals?: string[];
  } | null;
  /** Answer nothing at all, as when no shell is there. */
  silent?: boolean;
  /** The answer to end_process: null for success, or the refusal's text. */
  endProcess?: (args: Record<string, unknown>) => string | null;
  /** The answer to process_action and process_priority: null for done, else the refusal. */
  actOnProcess?: (cmd: string, args: Record<string, unknown>) => string | null;
  /** The answer to process_details, whichever process is asked for. */
  details?: unknown;
  /** The answers to process_files, process_connections and process_memory_maps, by command. */
  holdings?: Record<string, unknown>;
}

export interface FakeBridge {
  /** Delivers an emission to every handler registered for `event`; returns how many got it. */
  emit(event: string, payload: unknown): number;
  requests: { id: number; cmd: string; args: Record<string, unknown> }[];
  listenerCount(): number;
  /** Holds back the answer to the next `plugin:event|listen` until the returned function is called. */
  holdNextListen(): () => void;
  /** Stops answering, so that a test's window can take the next fake. */
  uninstall(): void;
}

/** What the fake needs of a window: its events and the CustomEvent of that same window. */
export type BridgeWindow = EventTarget & { CustomEvent: typeof CustomEvent };

export function installFakeBridge(win: BridgeWindow, options: FakeBridgeOptions = {}): FakeBridge {
  const registrations = new Map<number, { event: string; handler: number }>();
  const requests: FakeBridge["requests"] = [];
  let nextEventId = 1;
  let held: (() => void) | null = null;
  let holdListen = false;

  const send = (type: string, detail: unknown) =>
    win.dispatchEvent(new win.CustomEvent(type, { detail: JSON.stringify(detail) }));
  const answer = (id: number, ok: boolean, value: unknown) =>
    setTimeout(
      () => send("halvix-ipc-response", ok ? { id, ok, payload: value } : { id, ok, error: value }),
      0,
    );

  const onRequest = (e: Event) => {
    if (options.silent) return;
    const request = JSON.parse((e as CustomEvent).detail as string);
    requests.push(request);
    const { id, cmd, args } = request;
    if (cmd === "plugin:event|listen") {
      const eventId = nextEventId++;
      const finish = () => {
        registrations.set(eventId, { event: args.event, handler: args.handler });
        answer(id, true, eventId);
      };
      if (holdListen) {
        holdListen = false;
        held = finish;
      } else finish();
    } else if (cmd === "plugin:event|unlisten") {
      registrations.delete(args.eventId);
      answer(id, true, null);
    } else if (cmd === "set_shown_view") {
      const known = ["dashboard", "resources", "processes"].includes(args?.view);
      answer(id, known, known ? null : "set_shown_view expects a view");
    } else if (cmd === "plugin:window|set_theme") {
      const flag = typeof args?.dark === "boolean";
      answer(id, flag, flag ? null : "set_theme expects a flag");
    } else if (cmd === "get_system_info" && options.systemInfo) {
      answer(id, true, options.systemInfo);
    } else if ((cmd === "process_action" || cmd === "process_priority") && options.actOnProcess) {
      const refusal = options.actOnProcess(cmd, args);
      answer(id, refusal === null, refusal);
    } else if (cmd === "process_details" && options.details) {
      answer(id, true, options.details);
    } else if (options.holdings && cmd in options.holdings) {
      answer(id, true, options.holdings[cmd]);
    } else if (cmd === "end_process" && options.endProcess) {
      const refusal = options.endProcess(args);
      answer(id, refusal === null, refusal);
    } else {
      answer(id, false, `Command ${cmd} not found`);
    }
  };
  win.addEventListener("halvix-ipc-request", onRequest);

  const bridge: FakeBridge = {
    emit(event, payload) {
      let count = 0;
      for (const [eventId, reg] of registrations) {
        if (reg.event !== event) continue;
        send("halvix-ipc-event", { handler: reg.handler, event: { event, id: eventId, payload } });
        count++;
      }
      return count;
    },
    requests,
    listenerCount: () => registrations.size,
    holdNextListen() {
      holdListen = true;
      return () => {
        const finish = held;
        held = null;
        finish?.();
      };
    },
    uninstall: () => win.removeEventListener("halvix-ipc-request", onRequest),
  };
  (win as unknown as { __fakeBridge: FakeBridge }).__fakeBridge = bridge;
  return bridge;
}
