// The current window and the application, through the host's granted operations.
import { invokeHost } from "./ipc";

export type WindowTheme = "light" | "dark";

export const appVersion = () => invokeHost<string>("app.version");
export const appName = () => invokeHost<string>("app.name");

export const showWindow = () => invokeHost<null>("window.show");
export const hideWindow = () => invokeHost<null>("window.hide");
export const unminimizeWindow = () => invokeHost<null>("window.unminimize");
export const focusWindow = () => invokeHost<null>("window.set_focus");
export const centerWindow = () => invokeHost<null>("window.center");
export const setWindowSize = (width: number, height: number) => invokeHost<null>("window.set_size", { width, height });
export const setWindowMinSize = (width: number, height: number) =>
  invokeHost<null>("window.set_min_size", { width, height });
/** `null` lets the window follow the desktop again. */
export const setWindowTheme = (theme: WindowTheme | null) => invokeHost<null>("window.set_theme", { theme });
export const windowTheme = () => invokeHost<WindowTheme>("window.theme");
export const isWindowVisible = () => invokeHost<boolean>("window.is_visible");

export const exitProcess = (code = 0) => invokeHost<null>("process.exit", { code });
export const restartProcess = () => invokeHost<null>("process.restart");

export interface OpenDialogOptions {
  directory: boolean;
  title?: string;
}
/** The chosen path, or null when the user cancelled. */
export const openDialog = ({ directory, title }: OpenDialogOptions) =>
  invokeHost<string | null>("dialog.open", title === undefined ? { directory } : { directory, title });

export interface MessageDialogOptions {
  title: string;
  message: string;
  okLabel: string;
  cancelLabel: string;
}
/** True when the user chose the OK button. */
export const messageDialog = ({ title, message, okLabel, cancelLabel }: MessageDialogOptions) =>
  invokeHost<boolean>("dialog.message", { title, message, okLabel, cancelLabel });

/** Show, unminimize and focus; each step may fail on some desktops without stopping the rest. */
export async function bringWindowForward(): Promise<void> {
  for (const step of [showWindow, unminimizeWindow, focusWindow]) {
    try {
      await step();
    } catch {
      // ignored: a window manager may refuse one step and still honour the others
    }
  }
}
