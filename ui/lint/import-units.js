// Which folder a source file may reach with "../": its feature (features/<name>, or
// features/workspace/<name>) or its top folder of src/ (app, shared, lib, components, test).
// Anything else in src/ is named from the root, "@/…". Shared by the lint rule and the
// rewrite script (scripts/use-alias.mjs), so both draw the line in the same place.
import path from "node:path";

export function unitOf(src, file) {
  const parts = path.relative(src, file).split(path.sep);
  if (parts.length === 1) return src;
  if (parts[0] === "features") {
    if (parts[1] === "workspace" && parts.length >= 4) return path.join(src, "features", "workspace", parts[2]);
    if (parts.length >= 3) return path.join(src, "features", parts[1]);
  }
  return path.join(src, parts[0]);
}

const inside = (dir, target) => {
  const rel = path.relative(dir, target);
  return rel === "" || (!rel.startsWith("..") && !path.isAbsolute(rel));
};

/** The "@/…" form of `specifier` when it climbs out of the file's unit into src/; else null. */
export function aliasFor(src, file, specifier) {
  if (!specifier.startsWith("../")) return null;
  const query = specifier.includes("?") ? specifier.slice(specifier.indexOf("?")) : "";
  const target = path.resolve(path.dirname(file), specifier.slice(0, specifier.length - query.length));
  if (!inside(src, target) || inside(unitOf(src, file), target)) return null;
  return `@/${path.relative(src, target).split(path.sep).join("/")}${query}`;
}
