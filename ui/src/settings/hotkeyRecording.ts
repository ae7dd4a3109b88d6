// Turns one key press into a shortcut text ("ctrl+shift+space"), or tells the recorder to wait or cancel.
import type { PlatformKind } from "./keycaps";

export interface KeyPress {
  key: string;
  ctrlKey: boolean;
  shiftKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

export type RecordOutcome = { kind: "cancel" } | { kind: "wait" } | { kind: "commit"; shortcut: string };

const MODIFIER_KEYS = new Set(["Control", "Shift", "Alt", "Meta"]);

/** The held modifiers in their fixed order: ctrl, shift, alt, then command (Apple) or super. */
export function modifierNames(e: KeyPress, platform: PlatformKind): string[] {
  const names: string[] = [];
  if (e.ctrlKey) names.push("ctrl");
  if (e.shiftKey) names.push("shift");
  if (e.altKey) names.push("alt");
  if (e.metaKey) names.push(platform.apple ? "command" : "super");
  return names;
}

/** The name of a main key from its key value. */
export function keyName(key: string): string {
  if (key === " ") return "space";
  if (key.startsWith("Arrow")) return key.slice("Arrow".length).toLowerCase();
  return key.toLowerCase();
}

/**
 * Escape cancels. A modifier alone waits, except on Windows where two or more held modifiers
 * make a shortcut by themselves. Any other key completes the shortcut.
 */
export function recordKeyPress(e: KeyPress, platform: PlatformKind): RecordOutcome {
  if (e.key === "Escape") return { kind: "cancel" };
  const modifiers = modifierNames(e, platform);
  if (MODIFIER_KEYS.has(e.key)) {
    return platform.windows && modifiers.length >= 2 ? { kind: "commit", shortcut: modifiers.join("+") } : { kind: "wait" };
  }
  return { kind: "commit", shortcut: [...modifiers, keyName(e.key)].join("+") };
}
