// Key cap labels of a shortcut text, by platform.

export interface PlatformKind {
  apple: boolean;
  windows: boolean;
}

export function platformKind(platform: string): PlatformKind {
  const apple = /Mac|iPhone|iPad|iPod/.test(platform);
  return { apple, windows: !apple && platform.includes("Win") };
}

const PLATFORM: PlatformKind = platformKind(typeof navigator === "undefined" ? "" : (navigator.platform ?? ""));

export const isApplePlatform = PLATFORM.apple;
export const isWindowsPlatform = PLATFORM.windows;

const LABELS: Record<string, [apple: string, other: string]> = {
  ctrl: ["Ctrl", "Ctrl"],
  control: ["Ctrl", "Ctrl"],
  command: ["Cmd", "Cmd"],
  cmd: ["Cmd", "Cmd"],
  cmdorctrl: ["Cmd", "Ctrl"],
  shift: ["Shift", "Shift"],
  alt: ["Alt", "Alt"],
  meta: ["Cmd", "Super"],
  win: ["Cmd", "Win"],
  super: ["Cmd", "Win"],
  space: ["Space", "Space"],
};

/** One label per non-empty "+"-separated piece; unknown pieces are shown upper-cased. */
export function hotkeyKeyCaps(shortcut: string, apple: boolean = PLATFORM.apple): string[] {
  return shortcut
    .split("+")
    .filter((piece) => piece.length > 0)
    .map((piece) => {
      const known = Object.prototype.hasOwnProperty.call(LABELS, piece.toLowerCase())
        ? LABELS[piece.toLowerCase()]
        : undefined;
      return known ? known[apple ? 0 : 1] : piece.toUpperCase();
    });
}
