import { mkdirSync, writeFileSync } from "node:fs";
import { dirname, isAbsolute, relative } from "node:path";
import type { Plugin } from "vite";

// Records what the built bundle carries: every module with code left in a chunk (paths relative
// to the UI folder, so npm packages appear as their lock-file path under node_modules/), the
// bundler's own virtual modules, and the legal comments of the style sheets. The package's
// copyright file is generated from this record, so it names exactly the npm packages the app
// embeds. Written outside the output folder, since everything there is embedded in the binary.
export function bundleManifest(file: string | undefined): Plugin {
  let root = "";
  return {
    name: "melvora-bundle-manifest",
    apply: "build",
    configResolved(config) {
      root = config.root;
    },
    generateBundle(_options, bundle) {
      if (!file) return;
      const modules = new Set<string>();
      const legalComments = new Set<string>();
      for (const item of Object.values(bundle)) {
        if (item.type === "chunk") {
          for (const [id, info] of Object.entries(item.modules)) {
            // Tree-shaken away entirely: nothing of it ships.
            if (info.renderedLength === 0) continue;
            modules.add(isAbsolute(id) ? relative(root, id) : id);
          }
        } else if (item.fileName.endsWith(".css")) {
          const css = typeof item.source === "string" ? item.source : new TextDecoder().decode(item.source);
          for (const m of css.matchAll(/\/\*!([\s\S]*?)\*\//g)) legalComments.add(m[1]!.trim());
        }
      }
      const record = { modules: [...modules].sort(), cssLegalComments: [...legalComments].sort() };
      mkdirSync(dirname(file), { recursive: true });
      writeFileSync(file, JSON.stringify(record, null, 2) + "\n");
    },
  };
}
