// The chart measures its box; happy-dom lays nothing out, so tests give every element a size.

/** Runs `run` while every element measures 400 by 220 pixels. */
export async function sized(run: () => void | Promise<void>) {
  const width = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientWidth")!;
  const height = Object.getOwnPropertyDescriptor(HTMLElement.prototype, "clientHeight")!;
  Object.defineProperty(HTMLElement.prototype, "clientWidth", {
    configurable: true,
    get: () => 400,
  });
  Object.defineProperty(HTMLElement.prototype, "clientHeight", {
    configurable: true,
    get: () => 220,
  });
  try {
    await run();
  } finally {
    Object.defineProperty(HTMLElement.prototype, "clientWidth", width);
    Object.defineProperty(HTMLElement.prototype, "clientHeight", height);
  }
}
