// Chromium against the built page, served from the build output through request interception, so
// nothing listens on the network. The fake bridge is injected before the page's own script runs.
import { existsSync, mkdirSync, readFileSync } from "node:fs";
import { extname, join, resolve } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { expect } from "vitest";
import { installFakeBridge, type FakeBridgeOptions } from "../support/fakeBridge";

export const ORIGIN = "http://halvix.test";

export const pageDist = resolve(
  process.env.HALVIX_PAGE_DIST ?? join(import.meta.dirname, "../../dist"),
);
export const screenshotDir = resolve(
  process.env.HALVIX_SCREENSHOT_DIR ?? join(import.meta.dirname, "../../test-results/screenshots"),
);

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".css": "text/css",
  ".png": "image/png",
  ".svg": "image/svg+xml",
};

export async function launchBrowser(): Promise<Browser> {
  if (!existsSync(join(pageDist, "index.html"))) {
    throw new Error(
      `no built page in ${pageDist}: build it first (npm run build, or the CMake build)`,
    );
  }
  return chromium.launch({
    executablePath: process.env.HALVIX_CHROMIUM ?? "/usr/bin/chromium",
    args: [
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
}

export interface OpenedPage {
  page: Page;
  /** Errors thrown in the page and console errors, for a check that there were none. */
  errors: string[];
  emit(payload: unknown): Promise<number>;
}

export async function openPage(
  browser: Browser,
  bridge: FakeBridgeOptions | "none" = {},
): Promise<OpenedPage> {
  // The size of the application's window.
  const context = await browser.newContext({
    viewport: { width: 800, height: 600 },
    locale: "en-US",
  });
  const page = await context.newPage();
  const errors: string[] = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  page.on("console", (m) => {
    if (m.type() === "error") errors.push(m.text());
  });
  await page.route("**/*", async (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== ORIGIN) return route.abort();
    const path = url.pathname === "/" ? "/index.html" : url.pathname;
    const file = join(pageDist, path);
    if (!file.startsWith(pageDist) || !existsSync(file))
      return route.fulfill({ status: 404, body: "" });
    return route.fulfill({
      status: 200,
      contentType: CONTENT_TYPES[extname(file)],
      body: readFileSync(file),
    });
  });
  if (bridge !== "none") {
    await page.addInitScript({
      content: `(${installFakeBridge.toString()})(window, ${JSON.stringify(bridge)});`,
    });
  }
  await page.goto(`${ORIGIN}/`);
  await page.waitForSelector("header");
  return {
    page,
    errors,
    emit: (payload) =>
      page.evaluate(
        (p) =>
          (
            window as unknown as { __fakeBridge: { emit(e: string, p: unknown): number } }
          ).__fakeBridge.emit("metrics-update", p),
        payload,
      ),
  };
}

export async function screenshot(page: Page, name: string): Promise<string> {
  mkdirSync(screenshotDir, { recursive: true });
  const path = join(screenshotDir, `${name}.png`);
  // Let the colour fades and gauge arcs settle first.
  await page.waitForTimeout(650);
  await page.screenshot({ path });
  return path;
}

/** Switches the page to the dark or the light theme with its header button, and lets it fade. */
export async function setTheme(page: Page, dark: boolean) {
  const isDark = () => page.evaluate(() => document.documentElement.classList.contains("dark"));
  if ((await isDark()) !== dark) await page.click('button[aria-label^="Switch to"]');
  await expect.poll(isDark).toBe(dark);
  await page.waitForTimeout(400);
}
