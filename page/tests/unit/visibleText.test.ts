import { describe, expect, test } from "vitest";
import { visibleText } from "../../src/visibleText";
import { noticeText, type EndNotice } from "../../src/views/endRequest";

describe("visibleText", () => {
  test.each([
    // A right-to-left override would draw this as "invoice-viewerxexe.pdf".
    ["invoice-viewerx\u202efdp.exe", "invoice-viewerx⟨U+202E⟩fdp.exe"],
    ["\u2066isolate\u2069 \u200fmark\u200e", "⟨U+2066⟩isolate⟨U+2069⟩ ⟨U+200F⟩mark⟨U+200E⟩"],
    ["\u061cletter", "⟨U+061C⟩letter"], // the Arabic letter mark, a bidi control
    ["zero\u200bwidth\u2060joiner\ufeff", "zero⟨U+200B⟩width⟨U+2060⟩joiner⟨U+FEFF⟩"],
    ["soft\u00adhyphen", "soft⟨U+00AD⟩hyphen"],
    ["fill\u3164er\u115f", "fill⟨U+3164⟩er⟨U+115F⟩"],
    ["khmer\u17b4 joiner\u034f", "khmer⟨U+17B4⟩ joiner⟨U+034F⟩"],
    ["tag\u{E0041}", "tag⟨U+E0041⟩"], // beyond the first plane: the whole code point
    // What draws as itself stays as it is.
    ["firefox-esr", "firefox-esr"],
    ["été ✓ Привет 🚀 עברית", "été ✓ Привет 🚀 עברית"],
    ["two words", "two words"],
    ["a line\nand\ta tab", "a line\nand\ta tab"], // they draw as themselves in the argument list
    ["", ""],
  ])("%j shows as %s", (raw, shown) => {
    expect(visibleText(raw)).toBe(shown);
  });

  test("each call judges its own text: no match is carried over from the one before", () => {
    expect(visibleText("a\u202eb")).toBe("a⟨U+202E⟩b");
    expect(visibleText("a\u202eb")).toBe("a⟨U+202E⟩b");
  });

  test("the end request's notices name the process visibly", () => {
    const n: EndNotice = {
      key: "7:1",
      name: "x\u202efdp.exe",
      pid: 7,
      force: false,
      state: "ended",
    };
    expect(noticeText(n)).toBe("x⟨U+202E⟩fdp.exe (pid 7) has ended.");
  });
});
