// typescript-eslint and import-x parse with the TypeScript compiler's own API, which the native
// compiler the UI builds with (TypeScript 7) does not offer. This package gives them the release
// they support, installed beside them here and not at the top, so `tsc` stays the native one.
export { default as tseslint } from "typescript-eslint";
export { default as importX } from "eslint-plugin-import-x";
export { createTypeScriptImportResolver } from "eslint-import-resolver-typescript";
