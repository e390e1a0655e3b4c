// The build settings as the UI's build reads them and the page receives them. The one
// definition: the Vite config, the global the build injects and the page's module all use it.
export interface BuildConfig {
  devBuild: boolean;
  productName: string;
  version: string;
  identifier: string;
  productionOrigin: string;
  mediaOrigin: string;
  crashDsn: string;
  /** Platform origin of a development build; empty when none was configured. A release build ignores it. */
  apiOrigin: string;
}
