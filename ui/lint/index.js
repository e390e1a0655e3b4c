// typescript-eslint and import-x parse with the TypeScript compiler's own API, which the native
// compiler the UI builds with (TypeScript 7) does not offer. This package gives them the release
// they support, installed beside them here and not at the top, so `tsc` stays the native one.
// ts-api-utils names TypeScript only as a peer, so ui/package.json's override pins that peer to
// 6 and keeps it here as well.
// It also carries the UI's own rule: no "../" out of a feature or top folder.
import path from "node:path";
import { aliasFor } from "./import-units.js";

export { default as tseslint } from "typescript-eslint";
export { default as importX } from "eslint-plugin-import-x";
export { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";

const MOCKING = new Set(["mock", "doMock", "unmock", "importActual", "importMock"]);

const noParentImportOutside = {
  meta: {
    type: "suggestion",
    fixable: "code",
    docs: { description: 'Forbids "../" imports that leave the feature or top folder; such imports use "@/…".' },
    schema: [{ type: "object", properties: { src: { type: "string" } }, required: ["src"], additionalProperties: false }],
    messages: { useAlias: 'Import "{{specifier}}" leaves this folder: write it as "{{alias}}" (scripts/use-alias.mjs rewrites these).' },
  },
  create(context) {
    const src = path.resolve(context.options[0].src);
    const file = context.physicalFilename;
    const check = (node) => {
      if (!node || node.type !== "Literal" || typeof node.value !== "string") return;
      const alias = aliasFor(src, file, node.value);
      if (!alias) return;
      context.report({
        node,
        messageId: "useAlias",
        data: { specifier: node.value, alias },
        fix: (fixer) => fixer.replaceText(node, `${node.raw[0]}${alias}${node.raw[0]}`),
      });
    };
    return {
      ImportDeclaration: (node) => check(node.source),
      ExportNamedDeclaration: (node) => check(node.source),
      ExportAllDeclaration: (node) => check(node.source),
      ImportExpression: (node) => check(node.source),
      // vi.mock("…") and its kin name modules too.
      CallExpression(node) {
        const callee = node.callee;
        if (callee.type === "MemberExpression" && callee.object.type === "Identifier" && callee.object.name === "vi" && callee.property.type === "Identifier" && MOCKING.has(callee.property.name)) check(node.arguments[0]);
      },
    };
  },
};

export const melvora = { rules: { "no-parent-import-outside": noParentImportOutside } };
