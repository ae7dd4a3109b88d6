// The framework's own operations reached from the pages: windows, events to one window, dialogs,
// the application version, the updater and the process.
import { invoke, windowLabel } from "./native";
import type { UpdateInfo } from "./types";

/** One window, by label. Each operation answers once the framework has done it. */
export interface AppWindow {
  readonly label: string;
  setSize(width: number, height: number): Promise<null>;
  startDragging(): Promise<null>;
  minimize(): Promise<null>;
  unminimize(): Promise<null>;
  hide(): Promise<null>;
  show(): Promise<null>;
  setFocus(): Promise<null>;
  close(): Promise<null>;
  toggleMaximize(): Promise<null>;
  isMaximized(): Promise<boolean>;
}

export function windowByLabel(label: string): AppWindow {
  const op = <T = null>(name: string, extra: Record<string, unknown> = {}) =>
    invoke<T>(`plugin:window|${name}`, { label, ...extra });
  return {
    label,
    setSize: (width, height) => op("set_size", { width, height }),
    startDragging: () => op("start_dragging"),
    minimize: () => op("minimize"),
    unminimize: () => op("unminimize"),
    hide: () => op("hide"),
    show: () => op("show"),
    setFocus: () => op("set_focus"),
    close: () => op("close"),
    toggleMaximize: () => op("internal_toggle_maximize"),
    isMaximized: () => op<boolean>("is_maximized"),
  };
}

/** The window this page runs in. */
export function currentWindow(): AppWindow {
  return windowByLabel(windowLabel());
}

/** Every window the application has, as window handles. */
export async function getAllWindows(): Promise<AppWindow[]> {
  const labels = await invoke<unknown>("plugin:window|get_all_windows");
  return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === "string").map(windowByLabel) : [];
}

/** Sends an event to the window with the given label only. */
export function emitTo(target: string, event: string, payload: unknown): Promise<null> {
  return invoke<null>("plugin:event|emit_to", { target, event, payload });
}

export interface FileFilter {
  name: string;
  extensions: string[];
}

/** The open-file dialog for one file; null when the user cancels. */
export async function openFileDialog(filters: FileFilter[]): Promise<string | null> {
  const answer = await invoke<unknown>("plugin:dialog|open", {
    options: { multiple: false, directory: false, filters },
  });
  return typeof answer === "string" ? answer : null;
}

export function messageDialog(message: string, title?: string, kind?: "info" | "warning" | "error"): Promise<null> {
  return invoke<null>("plugin:dialog|message", { message, title, kind });
}

export const getVersion = () => invoke<string>("plugin:app|version");

/** Asks the updater once; null when no newer version is offered. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const answer = await invoke<UpdateInfo | null>("plugin:updater|check");
  return answer && typeof answer === "object" && typeof answer.version === "string" ? answer : null;
}

export const downloadAndInstallUpdate = () => invoke<null>("plugin:updater|download_and_install");
export const relaunch = () => invoke<null>("plugin:process|restart");
export const exitApp = (code = 0) => invoke<null>("plugin:process|exit", { code });
