// Builds the page: copies src/ into the output folder (default dist/, or the folder given
// with --out), which the application embeds. No bundler: the page is plain modules. The
// parts of the npm dependencies the page loads (pdf.js and its worker, Readium CSS) are
// copied under vendor/. The dependencies must be installed first, exactly as locked (the
// README's commands do it); a build never installs them itself.
import { cpSync, existsSync, mkdirSync, rmSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
const at = process.argv.indexOf("--out");
const out = at >= 0 ? resolve(process.argv[at + 1]) : resolve(here, "dist");
const modules = resolve(here, "node_modules");

if (!existsSync(resolve(modules, "pdfjs-dist")) || !existsSync(resolve(modules, "@readium/css"))) {
  console.error(`The page's npm packages are not installed; run: (cd ${here} && npm ci --omit=optional --no-audit --no-fund)`);
  process.exit(1);
}

rmSync(out, { recursive: true, force: true });
mkdirSync(out, { recursive: true });
cpSync(resolve(here, "src"), out, { recursive: true });

const vendor = [
  ["pdfjs-dist/build/pdf.min.mjs", "pdfjs/pdf.min.mjs"],
  ["pdfjs-dist/build/pdf.worker.min.mjs", "pdfjs/pdf.worker.min.mjs"],
  ["pdfjs-dist/LICENSE", "pdfjs/LICENSE"],
  ["@readium/css/LICENSE", "readium-css/LICENSE"],
];
for (const variant of ["", "rtl/", "cjk-horizontal/", "cjk-vertical/"]) {
  for (const part of ["before", "default", "after"]) {
    const name = `${variant}ReadiumCSS-${part}.css`;
    vendor.push([`@readium/css/css/dist/${name}`, `readium-css/${name}`]);
  }
}
for (const [from, to] of vendor) {
  mkdirSync(dirname(resolve(out, "vendor", to)), { recursive: true });
  cpSync(resolve(modules, from), resolve(out, "vendor", to));
}
