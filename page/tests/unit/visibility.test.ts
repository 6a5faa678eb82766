import { afterEach, describe, expect, test } from "vitest";
import { createPageVisibility } from "../../src/visibility";
import { setDocumentHidden } from "../support/visibility";

afterEach(() => setDocumentHidden(false));

describe("page visibility", () => {
  test.each([
    [false, true, true],
    [true, true, false],
    [false, false, false],
    [true, false, false],
  ])("document hidden %s, window visible %s: shown %s", (hidden, windowVisible, shown) => {
    const visibility = createPageVisibility(document);
    setDocumentHidden(hidden);
    visibility.setWindowVisible(windowVisible);
    expect(visibility.shown()).toBe(shown);
  });

  test("watchers hear each change once, from either source, and no more once stopped", () => {
    const visibility = createPageVisibility(document);
    const heard: boolean[] = [];
    const stop = visibility.watch((shown) => heard.push(shown));
    setDocumentHidden(true);
    visibility.setWindowVisible(false); // still hidden: no news
    setDocumentHidden(false); // the shell still says covered
    visibility.setWindowVisible(true);
    visibility.setWindowVisible(true);
    expect(heard).toEqual([false, true]);
    stop();
    setDocumentHidden(true);
    expect(heard).toEqual([false, true]);
  });
});
