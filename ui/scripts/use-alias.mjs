#!/usr/bin/env node
// Rewrites every relative import in src/ that climbs out of its feature or top folder into the
// "@/…" form (the lint rule melvora/no-parent-import-outside asks for the same). Imports inside a
// folder stay relative. Safe to run again: only "../" specifiers that leave the folder change.
//   node scripts/use-alias.mjs          rewrite in place, list the files changed
//   node scripts/use-alias.mjs --check  change nothing; exit 1 when a file would change
import { readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { aliasFor } from "../lint/import-units.js";

const src = path.join(import.meta.dirname, "..", "src");
const check = process.argv.includes("--check");

// Static imports and re-exports ("from '…'", "import '…'"), import("…"), and vi.mock("…") and kin.
const SPECIFIER = /(\bfrom\s*|\bimport\s*\(?\s*|\bvi\.(?:mock|doMock|unmock|importActual|importMock)\(\s*)(["'])(\.\.\/[^"'\n]*)\2/g;

function* sources(dir) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const full = path.join(dir, entry.name);
    if (entry.isDirectory()) yield* sources(full);
    else if (/\.(ts|tsx)$/.test(entry.name)) yield full;
  }
}

let changed = 0;
for (const file of sources(src)) {
  const text = readFileSync(file, "utf8");
  const next = text.replace(SPECIFIER, (whole, lead, quote, specifier) => {
    const alias = aliasFor(src, file, specifier);
    return alias ? `${lead}${quote}${alias}${quote}` : whole;
  });
  if (next === text) continue;
  changed += 1;
  console.log(path.relative(process.cwd(), file));
  if (!check) writeFileSync(file, next);
}
console.log(check ? `${changed} file(s) would change` : `${changed} file(s) rewritten`);
process.exitCode = check && changed > 0 ? 1 : 0;
