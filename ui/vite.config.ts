/// <reference types="vitest/config" />
import tailwindcss from "@tailwindcss/vite";
import react from "@vitejs/plugin-react";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import { loadBuildConfig } from "./build-config.ts";
import { bundleManifest } from "./bundle-manifest.ts";

const config = loadBuildConfig();

// The page title carries the product name, so a development build is told apart at a glance.
function productTitle(): Plugin {
  const escaped = config.productName.replace(/&/g, "&amp;").replace(/</g, "&lt;");
  return {
    name: "melvora-product-title",
    transformIndexHtml: (html) => html.replace("%PRODUCT_NAME%", escaped),
  };
}

export default defineConfig({
  // Assets are served from the app's own scheme at an unknown root, so every path is relative.
  base: "./",
  // MELVORA_BUNDLE_MANIFEST: where the host build wants the record of what the bundle carries.
  plugins: [react(), tailwindcss(), productTitle(), bundleManifest(process.env.MELVORA_BUNDLE_MANIFEST)],
  // "@/…" names a module from src/ and "@contract/…" one of the definitions shared with the
  // platform stand-in (tsconfig.json's paths say the same for the type check).
  resolve: {
    alias: {
      "@": fileURLToPath(new URL("./src", import.meta.url)),
      "@contract": fileURLToPath(new URL("../contract", import.meta.url)),
    },
  },
  define: {
    __MELVORA_BUILD__: JSON.stringify(config),
  },
  server: { port: 1420, strictPort: true, fs: { allow: [".", "../contract"] } },
  build: {
    outDir: "dist",
    // The content security policy forbids inline scripts; keep every script a file.
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
    target: "es2022",
  },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test/setup.ts"],
    restoreMocks: true,
    // Generous: the machine that runs the suite is often busy building the host at the same time.
    testTimeout: 20_000,
  },
});
