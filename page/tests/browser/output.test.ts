import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { expect, test } from "vitest";
import { pageDist } from "./harness";

function listFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    return statSync(path).isDirectory() ? listFiles(path) : [relative(pageDist, path)];
  });
}

test("the build writes exactly the page's files", () => {
  const files = listFiles(pageDist);
  expect(files).toHaveLength(6);
  const patterns = [
    /^assets\/index-[\w-]{8}\.css$/,
    /^assets\/index-[\w-]{8}\.js$/,
    /^assets\/logo-black-[\w-]{8}\.png$/,
    /^assets\/logo-white-[\w-]{8}\.png$/,
    /^halvix\.svg$/,
    /^index\.html$/,
  ];
  for (const pattern of patterns)
    expect(
      files.filter((f) => pattern.test(f)),
      String(pattern),
    ).toHaveLength(1);
});

test("the document has CRLF line endings and names every other file by its served path", () => {
  const html = readFileSync(join(pageDist, "index.html"), "utf8");
  expect(html).toMatch(/\r\n/);
  expect(html.replace(/\r\n/g, "")).not.toMatch(/[\r\n]/);
  // Dark from the first paint, so the window never flashes light while the script starts.
  expect(html).toContain('<html lang="en" class="dark">');
  expect(html).toContain('<meta name="viewport" content="width=device-width, initial-scale=1.0"');
  expect(html).toMatch(/<div id="root"><\/div>/);

  const files = listFiles(pageDist);
  const js = files.find((f) => f.endsWith(".js"))!;
  const css = files.find((f) => f.endsWith(".css"))!;
  expect(html).toContain(`<script type="module" crossorigin src="/${js}"></script>`);
  expect(html).toContain(`href="/${css}"`);
  expect(html).toMatch(/<link rel="icon" type="image\/svg\+xml" href="\/halvix\.svg">/);

  // The logos are reached from the script only, by their hashed paths.
  const script = readFileSync(join(pageDist, js), "utf8");
  for (const logo of files.filter((f) => f.endsWith(".png"))) expect(script).toContain(`/${logo}`);
  expect(readFileSync(join(pageDist, "halvix.svg"), "utf8")).toMatch(/^<svg[\s>]/);
});
