// Text that other processes chose (names, arguments) drawn so that what it holds is what the user
// sees. A format character would otherwise act instead of showing: U+202E turns
// "invoice-viewerx\u202efdp.exe" into "invoice-viewerxexe.pdf" on screen, and a zero-width one
// makes two different names look alike. The record keeps the text as the system gives it; only
// drawing marks these, so a copy still copies the real text.

// General category Cf (the bidi controls among them, and the zero-width space, joiners and
// byte order mark) and the other characters that draw nothing: the combining grapheme joiner,
// the Hangul fillers and the Khmer inherent vowels. Line breaks and tabs are left to draw as
// what they are (the argument list keeps them).
const HIDDEN = /[\p{Cf}\u034F\u115F\u1160\u17B4\u17B5\u3164\uFFA0]/u;
const HIDDEN_ALL = new RegExp(HIDDEN.source, "gu");

/** `text` with each invisible or formatting character written as its code, e.g. "⟨U+202E⟩". */
export function visibleText(text: string): string {
  // Most names hold none: they are returned as they are, with nothing built.
  if (!HIDDEN.test(text)) return text;
  return text.replace(HIDDEN_ALL, (c) => {
    const code = c.codePointAt(0)!.toString(16).toUpperCase().padStart(4, "0");
    return `⟨U+${code}⟩`;
  });
}
