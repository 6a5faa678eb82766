import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import preact from "@preact/preset-vite";
import tailwindcss from "@tailwindcss/vite";

const iconPath = fileURLToPath(new URL("./src/assets/halvix.svg", import.meta.url));
const iconName = "halvix.svg";

// The shell serves the files by exact path, so the document's icon keeps a fixed name at the root
// while everything the script imports is hashed under assets/.
function documentIcon(): Plugin {
  return {
    name: "halvix-document-icon",
    transformIndexHtml: {
      order: "post",
      handler: () => [
        {
          tag: "link",
          attrs: { rel: "icon", type: "image/svg+xml", href: `/${iconName}` },
          injectTo: "head",
        },
      ],
    },
    configureServer(server) {
      server.middlewares.use(`/${iconName}`, (_req, res) => {
        res.setHeader("Content-Type", "image/svg+xml");
        res.end(readFileSync(iconPath));
      });
    },
    generateBundle() {
      this.emitFile({ type: "asset", fileName: iconName, source: readFileSync(iconPath) });
    },
  };
}

// The embedded document is served byte for byte; it is written with CRLF line endings.
function crlfDocument(): Plugin {
  return {
    name: "halvix-crlf-document",
    enforce: "post",
    apply: "build",
    generateBundle(_options, bundle) {
      const html = bundle["index.html"];
      if (html && html.type === "asset") {
        const text =
          typeof html.source === "string" ? html.source : new TextDecoder().decode(html.source);
        html.source = text.replace(/\r?\n/g, "\r\n");
      }
    },
  };
}

export default defineConfig({
  plugins: [preact(), tailwindcss(), documentIcon(), crlfDocument()],
  publicDir: false,
  build: {
    outDir: process.env.HALVIX_PAGE_DIST || "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    target: "es2022",
    reportCompressedSize: false,
  },
  server: { port: 1420, strictPort: true },
});
