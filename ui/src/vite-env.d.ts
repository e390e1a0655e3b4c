/// <reference types="vite/client" />

declare const __MELVORA_BUILD__: import("./lib/build-config-type").BuildConfig;
