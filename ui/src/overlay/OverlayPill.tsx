// The overlay window's status pill, its logo animation by status, and its right-click menu.
import { useCallback, useEffect, useMemo, useRef, useState, type MouseEvent as ReactMouseEvent } from "react";
import { flushSync } from "react-dom";
import { getAppState, hideOverlayForMinutes, onStateChanged, quitApp } from "../core/api";
import { emitTo, getAllWindows, windowByLabel } from "../core/framework";
import { languageOfSettings, lookup } from "../core/language";
import { windowLabel } from "../core/native";
import { installContextMenuGuard } from "../core/contextmenu";
import type { Language } from "../core/strings";
import { SettingsProvider, useSettings } from "../core/settings";
import { initialAppState, type AppState } from "../core/types";
import { useSubscription } from "../core/useSubscription";

export const OVERLAY_WIDTH = 220;
export const OVERLAY_CLOSED_HEIGHT = 52;
export const OVERLAY_OPEN_HEIGHT = 320;
export const NAVIGATE_DELAY_MS = 80;
export const HIDE_MINUTES = 10;

export type PillLook = "idle" | "recording" | "transcribing";

export function pillLook(status: string): PillLook {
  return status === "recording" || status === "transcribing" ? status : "idle";
}

export function pillLabel(status: string): string {
  if (status === "recording") return "Recording";
  if (status === "transcribing") return "Processing";
  return "Tavrin";
}

const OWN_TEXTS: Record<Language, { open: string; hide: string; quit: string }> = {
  fr: { open: "Ouvrir Tavrin", hide: "Masquer 10 min", quit: "Quitter Tavrin" },
  en: { open: "Open Tavrin", hide: "Hide for 10 min", quit: "Quit Tavrin" },
};

const BARS: ReadonlyArray<[x: number, y1: number, y2: number]> = [
  [6, 10.5, 13.5],
  [9, 8, 16],
  [12, 6, 18],
  [15, 8, 16],
  [18, 10.5, 13.5],
];

function Logo() {
  return (
    <svg className="overlay-logo" viewBox="0 0 24 24" width="21" height="21" fill="none">
      {BARS.map(([x, y1, y2], i) => (
        <line key={x} className={`overlay-logo-bar overlay-logo-bar--${i + 1}`} x1={x} y1={y1} x2={x} y2={y2} />
      ))}
    </svg>
  );
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

function logFailure(what: string) {
  return (e: unknown) => console.error(`overlay: ${what} failed`, e);
}

/** The overlay window's root: the pill and its menu, with the window's own settings. */
export function OverlayPill() {
  return (
    <SettingsProvider onLoadError={logFailure("get_settings")}>
      <Pill />
    </SettingsProvider>
  );
}

function Pill() {
  const [state, setState] = useState<AppState>(initialAppState);
  const { settings } = useSettings();
  const [menuOpen, setMenuOpen] = useState(false);
  const menuRef = useRef<HTMLDivElement>(null);
  const pillRef = useRef<HTMLDivElement>(null);
  const menuOpenRef = useRef(false);
  menuOpenRef.current = menuOpen;

  useEffect(() => {
    getAppState().then(setState, logFailure("get_app_state"));
  }, []);
  useSubscription(onStateChanged, setState);

  // The web view's own menu stays off while the overlay exists.
  useEffect(() => {
    const offWindow = installContextMenuGuard(window);
    const offDocument = installContextMenuGuard(document);
    return () => {
      offWindow();
      offDocument();
    };
  }, []);

  const own = useMemo(() => windowByLabel(windowLabel()), []);

  const openMenu = useCallback(async () => {
    await own.setSize(OVERLAY_WIDTH, OVERLAY_OPEN_HEIGHT);
    setMenuOpen(true);
  }, [own]);

  // The menu goes first, so it is never drawn in the small window.
  const closeMenu = useCallback(async () => {
    flushSync(() => setMenuOpen(false));
    await own.setSize(OVERLAY_WIDTH, OVERLAY_CLOSED_HEIGHT);
  }, [own]);

  // A press outside the menu closes it; a right click on the pill is left to the pill's own toggle.
  useEffect(() => {
    if (!menuOpen) return;
    const onPress = (e: PointerEvent | MouseEvent) => {
      const target = e.target as Node | null;
      if (target && menuRef.current?.contains(target)) return;
      if (e.button === 2 && target && pillRef.current?.contains(target)) return;
      closeMenu().catch(logFailure("resize"));
    };
    document.addEventListener("mousedown", onPress, true);
    return () => document.removeEventListener("mousedown", onPress, true);
  }, [menuOpen, closeMenu]);

  const onPillMouseDown = (e: ReactMouseEvent) => {
    if (e.button !== 0) return;
    own.startDragging().catch(logFailure("window drag"));
  };

  const onPillContextMenu = (e: ReactMouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    (menuOpenRef.current ? closeMenu() : openMenu()).catch(logFailure("resize"));
  };

  const bringUpMain = async (path?: string) => {
    await closeMenu();
    const main = (await getAllWindows()).find((w) => w.label === "main");
    if (!main) return;
    await main.unminimize().catch(() => undefined);
    await main.show();
    await main.setFocus();
    if (path === undefined) return;
    await wait(NAVIGATE_DELAY_MS);
    await emitTo("main", "navigate-to", path);
  };

  const hideForAWhile = async () => {
    flushSync(() => setMenuOpen(false));
    await own.setSize(OVERLAY_WIDTH, OVERLAY_CLOSED_HEIGHT);
    await hideOverlayForMinutes(HIDE_MINUTES);
  };

  const language = languageOfSettings(settings);
  const texts = OWN_TEXTS[language];
  const look = pillLook(state.status);

  const item = (text: string, action: () => Promise<unknown>, what: string, extra = "") => (
    <button
      type="button"
      role="menuitem"
      className={`overlay-menu-item${extra ? ` ${extra}` : ""}`}
      onClick={() => {
        action().catch(logFailure(what));
      }}
    >
      {text}
    </button>
  );

  return (
    <div className="overlay-root">
      <div
        ref={pillRef}
        className={`overlay-pill overlay-pill--${look}`}
        role="button"
        aria-label={pillLabel(state.status)}
        aria-haspopup="menu"
        aria-expanded={menuOpen}
        data-status={state.status}
        onMouseDown={onPillMouseDown}
        onContextMenu={onPillContextMenu}
      >
        <div className="overlay-status" aria-hidden="true">
          <span className="overlay-ring" />
          <Logo />
        </div>
      </div>
      {menuOpen && (
        <div ref={menuRef} className="overlay-menu" role="menu">
          {item(texts.open, () => bringUpMain(), "open")}
          <div className="overlay-menu-separator" role="separator" />
          {item(lookup(language, "nav_settings"), () => bringUpMain("/settings"), "open settings")}
          {item(lookup(language, "nav_dictionary"), () => bringUpMain("/dictionary"), "open dictionary")}
          {item(lookup(language, "nav_snippets"), () => bringUpMain("/snippets"), "open snippets")}
          <div className="overlay-menu-separator" role="separator" />
          {item(texts.hide, hideForAWhile, "hide")}
          {item(texts.quit, quitApp, "quit_app", "danger")}
        </div>
      )}
    </div>
  );
}
