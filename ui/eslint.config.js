// The UI's lint: typescript-eslint's recommended rules, the rules of hooks, and the import
// layers. Layers, lowest first: lib/ and components/ (no app knowledge), shared/ (what the
// features share: session, navigation, screen activity), features/, app/ (page registry, shell,
// roots). An import may only go down, never round in a circle, and a feature uses another one
// only through that feature's index.ts. "../" stays inside a feature or top folder; past it,
// imports are written "@/…" (scripts/use-alias.mjs rewrites them). Folders outside these
// (test/, a shared definitions folder) are not held to a layer.
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import globals from "globals";
import { createTypeScriptImportResolver, importX, melvora, tseslint } from "melvora-ui-lint";
import { existsSync, readdirSync } from "node:fs";
import path from "node:path";

const root = import.meta.dirname;
const src = path.join(root, "src");
const dirs = (dir) => readdirSync(dir, { withFileTypes: true }).filter((d) => d.isDirectory()).map((d) => d.name);

// A feature is a folder of features/, or of features/workspace/ (the signed-in screens).
const features = dirs(path.join(src, "features")).flatMap((name) =>
  name === "workspace" ? dirs(path.join(src, "features", name)).map((sub) => `${name}/${sub}`) : [name],
);
const publicEntries = features.map((f) => `./${f}/index.ts`).filter((entry) => existsSync(path.join(src, "features", entry)));

const layerZones = [
  { target: ["./src/lib", "./src/components"], from: ["./src/shared", "./src/features", "./src/app"], message: "lib/ and components/ sit below everything else." },
  { target: "./src/shared", from: ["./src/features", "./src/app"], message: "shared/ sits below the features and the app." },
  { target: "./src/features", from: "./src/app", message: "A feature does not reach up into the app." },
];
const featureZones = features.map((feature) => ({
  target: `./src/features/${feature}`,
  from: "./src/features",
  except: [`./${feature}`, ...publicEntries.filter((entry) => !entry.startsWith(`./${feature}/`))],
  message: "Another feature is used only through its index.ts; move what both need down to shared/ or lib/.",
}));

export default tseslint.config(
  { ignores: ["dist/", "node_modules/", "lint/node_modules/"] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    languageOptions: { ecmaVersion: 2023, sourceType: "module", globals: { ...globals.browser } },
    plugins: { "react-hooks": reactHooks, "import-x": importX, melvora },
    settings: {
      "import-x/extensions": [".ts", ".tsx", ".js", ".mjs"],
      "import-x/external-module-folders": ["node_modules"],
      "import-x/parsers": { "@typescript-eslint/parser": [".ts", ".tsx"] },
      "import-x/resolver-next": [createTypeScriptImportResolver({ project: path.join(root, "tsconfig.json") })],
    },
    rules: {
      // A leading underscore marks a parameter kept for its position, as the compiler allows.
      "@typescript-eslint/no-unused-vars": ["error", { argsIgnorePattern: "^_", ignoreRestSiblings: true }],
      "react-hooks/rules-of-hooks": "error",
      "react-hooks/exhaustive-deps": "error",
      "import-x/no-cycle": ["error", { ignoreExternal: true, includeTypes: true }],
      "import-x/no-restricted-paths": ["error", { basePath: root, zones: [...layerZones, ...featureZones] }],
      // "../" stays inside a feature or top folder; anything further is "@/…".
      "melvora/no-parent-import-outside": ["error", { src }],
    },
  },
  {
    files: ["*.{js,ts,mjs}", "scripts/**", "lint/**"],
    languageOptions: { globals: { ...globals.node } },
  },
);
