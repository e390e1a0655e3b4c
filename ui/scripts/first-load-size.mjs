// Prints what a window downloads before its first paint: the scripts and style sheets that
// dist/index.html loads (entry and module preloads, followed through their static imports),
// raw and gzipped. Lazily loaded chunks are listed apart. Run after `npm run build`.
import { readFileSync, readdirSync } from "node:fs";
import { join, resolve } from "node:path";
import { gzipSync } from "node:zlib";

const dist = resolve(process.argv[2] ?? "dist");
const html = readFileSync(join(dist, "index.html"), "utf8");
const refs = [...html.matchAll(/(?:src|href)="\.?\/?(assets\/[^"]+\.(?:js|css))"/g)].map((m) => m[1]);

const first = new Set();
const visit = (file) => {
  if (first.has(file)) return;
  first.add(file);
  if (!file.endsWith(".js")) return;
  const code = readFileSync(join(dist, file), "utf8");
  // Static imports only: `import{..}from"./x.js"` or `import"./x.js"`; dynamic import() is lazy.
  for (const m of code.matchAll(/(?:^|[;\n}])\s*import\s*(?:[^"'()]*?from\s*)?["']\.\/([^"']+\.js)["']/g)) visit(`assets/${m[1]}`);
};
refs.forEach(visit);

const size = (file) => {
  const bytes = readFileSync(join(dist, file));
  return { raw: bytes.length, gzip: gzipSync(bytes, { level: 9 }).length };
};
const kb = (n) => `${(n / 1024).toFixed(1)} KB`;
let js = 0;
let css = 0;
for (const file of first) {
  const s = size(file);
  if (file.endsWith(".js")) js += s.gzip;
  else css += s.gzip;
  console.log(`first load  ${file.padEnd(44)} ${kb(s.raw).padStart(10)}  gzip ${kb(s.gzip)}`);
}
let lazy = 0;
for (const name of readdirSync(join(dist, "assets"))) {
  const file = `assets/${name}`;
  if (first.has(file) || !name.endsWith(".js")) continue;
  lazy += size(file).gzip;
}
console.log(`first-load JavaScript, gzipped: ${kb(js)} (goal < 250 KB); style sheets: ${kb(css)}; lazy chunks: ${kb(lazy)}`);
