// The framework's own operations reached from the pages: windows, events to one window, the
// open-file dialog, the application version, the updater and the process.
import { callFramework } from "./api";
import type { EventName, EventPayload, FileDialogOptions } from "./contract";
import { windowLabel } from "./native";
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
}

export function windowByLabel(label: string): AppWindow {
  return {
    label,
    setSize: (width, height) => callFramework("plugin:window|set_size", { label, width, height }),
    startDragging: () => callFramework("plugin:window|start_dragging", { label }),
    minimize: () => callFramework("plugin:window|minimize", { label }),
    unminimize: () => callFramework("plugin:window|unminimize", { label }),
    hide: () => callFramework("plugin:window|hide", { label }),
    show: () => callFramework("plugin:window|show", { label }),
    setFocus: () => callFramework("plugin:window|set_focus", { label }),
  };
}

/** The window this page runs in. */
export function currentWindow(): AppWindow {
  return windowByLabel(windowLabel());
}

/** Every window the application has, as window handles. */
export async function getAllWindows(): Promise<AppWindow[]> {
  const labels: unknown = await callFramework("plugin:window|get_all_windows");
  return Array.isArray(labels) ? labels.filter((l): l is string => typeof l === "string").map(windowByLabel) : [];
}

/** Sends an event to the window with the given label only. */
export function emitTo<E extends EventName>(target: string, event: E, payload: EventPayload<E>): Promise<null> {
  return callFramework("plugin:event|emit_to", { target, event, payload });
}

export type FileFilter = FileDialogOptions["filters"][number];

/** The open-file dialog for one file; null when the user cancels. */
export async function openFileDialog(filters: FileFilter[]): Promise<string | null> {
  const answer: unknown = await callFramework("plugin:dialog|open", { options: { multiple: false, directory: false, filters } });
  return typeof answer === "string" ? answer : null;
}

export const getVersion = () => callFramework("plugin:app|version");

/** Asks the updater once; null when no newer version is offered. */
export async function checkForUpdate(): Promise<UpdateInfo | null> {
  const answer = await callFramework("plugin:updater|check");
  return answer && typeof answer === "object" && typeof answer.version === "string" ? answer : null;
}

export const downloadAndInstallUpdate = () => callFramework("plugin:updater|download_and_install");
export const relaunch = () => callFramework("plugin:process|restart");
