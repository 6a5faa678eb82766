// What a browser test file shares: one chromium for the file, a fresh page for each test, and the
// check at each test's end that nothing the page did threw or logged an error.
import { afterAll, afterEach, beforeAll, expect } from "vitest";
import type { Browser } from "playwright-core";
import { launchBrowser, openPage, type OpenedPage } from "./harness";

type Bridge = NonNullable<Parameters<typeof openPage>[1]>;

/** Registers the file's hooks; `start` opens the page with the fake bridge `bridge`. */
export function pageSession(defaultBridge: Bridge) {
  let browser: Browser;
  let opened: OpenedPage | null = null;
  beforeAll(async () => {
    browser = await launchBrowser();
  });
  afterAll(async () => {
    await browser?.close();
  });
  afterEach(async () => {
    if (opened) {
      expect(opened.errors).toEqual([]);
      await opened.page.context().close();
      opened = null;
    }
  });
  return async function start(bridge: Bridge = defaultBridge): Promise<OpenedPage> {
    opened = await openPage(browser, bridge);
    if (bridge !== "none" && !bridge.silent) {
      // The samples, those of a hidden spell, and the shell's word on whether the window can be seen.
      await opened.page.waitForFunction(() => (window as any).__fakeBridge.listenerCount() === 3);
    }
    return opened;
  };
}
