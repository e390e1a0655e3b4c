/// <reference types="vite/client" />

declare const __MELVORA_BUILD__: {
  devBuild: boolean;
  productName: string;
  version: string;
  identifier: string;
  productionOrigin: string;
  mediaOrigin: string;
  crashDsn: string;
  apiOrigin: string;
};
