// What the feedback procedures learn about this client: a fixed label for the desktop client and
// its toolkit, the web view's identity, the screen and the context the report was written in.
import type { ClientEnvironmentName, FeedbackClientFields as ClientFields } from "@contract/procedures/workspace";

export const CLIENT_OS = "Melvora Desktop (Linux, WebKitGTK)";
export const TEXT_MAX = 5000;

export type {
  ClientContext,
  ClientEnvironmentName,
  FeedbackClientFields as ClientFields,
} from "@contract/procedures/workspace";

export interface ClientEnvironment {
  userAgent: string;
  screenWidth: number;
  screenHeight: number;
  innerWidth: number;
  innerHeight: number;
  devicePixelRatio: number;
  locale: string;
  timezone: string;
}

export function currentEnvironment(): ClientEnvironment {
  return {
    userAgent: navigator.userAgent,
    screenWidth: window.screen.width,
    screenHeight: window.screen.height,
    innerWidth: window.innerWidth,
    innerHeight: window.innerHeight,
    devicePixelRatio: window.devicePixelRatio,
    locale: navigator.language,
    timezone: Intl.DateTimeFormat().resolvedOptions().timeZone,
  };
}

/** Reports from a development build must not pass for the field's: the build's own flag decides. */
export const environmentOfBuild = (devBuild: boolean): ClientEnvironmentName => (devBuild ? "development" : "production");

export function clientFields(
  env: ClientEnvironment,
  appVersion: string,
  colorScheme: "light" | "dark",
  environment: ClientEnvironmentName = "production",
): ClientFields {
  return {
    os: CLIENT_OS,
    browser: `WebKitGTK ${env.userAgent.slice(0, 100)}`,
    screen_resolution: `${env.screenWidth}x${env.screenHeight}`,
    client_context: {
      app_version: appVersion,
      environment,
      viewport: `${env.innerWidth}x${env.innerHeight}`,
      device_pixel_ratio: env.devicePixelRatio,
      color_scheme: colorScheme,
      locale: env.locale,
      timezone: env.timezone,
    },
  };
}
