import { describe, expect, test } from "vitest";
import { createBridge, NATIVE_EVENT, RESPONSE_EVENT } from "../../src/bridge";
import { installFakeBridge, type BridgeWindow } from "../support/fakeBridge";

// Each test gets a target of its own, away from the window that the page's bridge listens on.
function freshTarget(): BridgeWindow {
  return Object.assign(new EventTarget(), { CustomEvent });
}

const send = (target: EventTarget, type: string, detail: unknown) =>
  target.dispatchEvent(
    new CustomEvent(type, { detail: typeof detail === "string" ? detail : JSON.stringify(detail) }),
  );

describe("invoke", () => {
  test("sends the request as JSON text and resolves with the answer's payload", async () => {
    const target = freshTarget();
    const bridge = createBridge(target);
    const sent: unknown[] = [];
    target.addEventListener("halvix-ipc-request", (e) => {
      const request = JSON.parse((e as CustomEvent).detail);
      sent.push(request);
      send(target, RESPONSE_EVENT, { id: request.id, ok: true, payload: { username: "ada" } });
    });
    await expect(bridge.invoke("get_system_info", {})).resolves.toEqual({ username: "ada" });
    expect(sent).toEqual([{ id: 1, cmd: "get_system_info", args: {} }]);
  });

  test("rejects with the native error text, and each answer settles only its own request", async () => {
    const target = freshTarget();
    const bridge = createBridge(target);
    const ids: number[] = [];
    target.addEventListener("halvix-ipc-request", (e) =>
      ids.push(JSON.parse((e as CustomEvent).detail).id),
    );
    const first = bridge.invoke("one");
    const second = bridge.invoke("two");
    send(target, RESPONSE_EVENT, { id: ids[1], ok: false, error: "Command two not found" });
    send(target, RESPONSE_EVENT, { id: ids[0], ok: true, payload: 1 });
    await expect(second).rejects.toThrow("Command two not found");
    await expect(first).resolves.toBe(1);
  });

  test("malformed or unknown answers are ignored instead of throwing", async () => {
    const target = freshTarget();
    const bridge = createBridge(target);
    let id = 0;
    target.addEventListener(
      "halvix-ipc-request",
      (e) => (id = JSON.parse((e as CustomEvent).detail).id),
    );
    const pending = bridge.invoke("x");
    send(target, RESPONSE_EVENT, "{not json");
    send(target, RESPONSE_EVENT, { id: 999, ok: true, payload: "stray" });
    send(target, RESPONSE_EVENT, "null");
    target.dispatchEvent(new CustomEvent(RESPONSE_EVENT, { detail: { id, ok: true } }));
    send(target, RESPONSE_EVENT, { id, ok: true, payload: "mine" });
    await expect(pending).resolves.toBe("mine");
  });
});

describe("listen", () => {
  test("registers, delivers only its own emissions, and unlistens with the event id", async () => {
    const target = freshTarget();
    const fake = installFakeBridge(target);
    const bridge = createBridge(target);
    const metrics: unknown[] = [];
    const other: unknown[] = [];
    const stop = await bridge.listen("metrics-update", (e) => metrics.push(e.payload));
    await bridge.listen("other", (e) => other.push(e.payload));

    expect(fake.emit("metrics-update", { cpu_usage: 1 })).toBe(1);
    expect(metrics).toEqual([{ cpu_usage: 1 }]);
    expect(other).toEqual([]);

    const listenRequest = fake.requests.find((r) => r.cmd === "plugin:event|listen")!;
    expect(listenRequest.args).toEqual({ event: "metrics-update", handler: expect.any(Number) });

    await stop();
    expect(fake.requests.at(-1)).toMatchObject({
      cmd: "plugin:event|unlisten",
      args: { event: "metrics-update", eventId: 1 },
    });
    expect(fake.emit("metrics-update", { cpu_usage: 2 })).toBe(0);
    expect(metrics).toHaveLength(1);
  });

  test("an event naming a handler of another event, or no handler, reaches nobody", async () => {
    const target = freshTarget();
    installFakeBridge(target);
    const bridge = createBridge(target);
    const got: unknown[] = [];
    await bridge.listen("metrics-update", (e) => got.push(e.payload));
    send(target, NATIVE_EVENT, {
      handler: 1,
      event: { event: "something-else", id: 1, payload: 1 },
    });
    send(target, NATIVE_EVENT, {
      handler: 42,
      event: { event: "metrics-update", id: 1, payload: 2 },
    });
    send(target, NATIVE_EVENT, "garbage");
    send(target, NATIVE_EVENT, {
      handler: 1,
      event: { event: "metrics-update", id: 1, payload: 3 },
    });
    expect(got).toEqual([3]);
  });

  test("a refused subscription rejects and leaves no handler behind", async () => {
    const target = freshTarget();
    const bridge = createBridge(target);
    target.addEventListener("halvix-ipc-request", (e) => {
      const { id } = JSON.parse((e as CustomEvent).detail);
      send(target, RESPONSE_EVENT, { id, ok: false, error: "not allowed" });
    });
    const got: unknown[] = [];
    await expect(bridge.listen("metrics-update", (e) => got.push(e))).rejects.toThrow(
      "not allowed",
    );
    send(target, NATIVE_EVENT, {
      handler: 1,
      event: { event: "metrics-update", id: 1, payload: 1 },
    });
    expect(got).toEqual([]);
  });
});
