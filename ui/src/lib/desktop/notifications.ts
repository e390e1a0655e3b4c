// Desktop notifications through the host's notification server connection.
import { invokeHost } from "./ipc";

/** The freedesktop sound-theme name the host passes on as the "sound-name" hint. */
export const NOTIFICATION_SOUND = "message-new-instant";

/** Linux has nothing to grant: "granted" while a notification server runs, else "denied". */
export type DesktopNotificationPermission = "granted" | "denied";

export interface DesktopNotificationOptions {
  title: string;
  body?: string;
  /** A sound-theme name, e.g. NOTIFICATION_SOUND; none plays the server's default (or nothing). */
  sound?: string;
}

export const isPermissionGranted = () => invokeHost<boolean>("notification.is_permission_granted");

export const requestPermission = () => invokeHost<DesktopNotificationPermission>("notification.request_permission");

/** Rejects with the host's Turkish text when the notification could not be shown. */
export async function sendNotification({ title, body, sound }: DesktopNotificationOptions): Promise<void> {
  const args: Record<string, unknown> = { title };
  if (body !== undefined) args.body = body;
  if (sound !== undefined) args.sound = sound;
  await invokeHost<null>("notification.notify", args);
}

/** Asks, then requests when not yet permitted; true only when notifications may be shown. */
export async function ensureNotificationPermission(): Promise<boolean> {
  if (await isPermissionGranted()) return true;
  return (await requestPermission()) === "granted";
}
