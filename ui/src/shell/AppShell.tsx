// The main window's root: boot screens, the onboarding gate, then rail, top bar, pages and dialogs.
import { useCallback, useEffect, useRef, useState } from "react";
import { Link, Route, Routes, useLocation, useNavigate } from "react-router-dom";
import { getAppState, getOnboardingState, onNavigateTo, onStateChanged } from "../core/api";
import { currentWindow } from "../core/framework";
import { useTranslate } from "../core/language";
import { useWhileShown } from "../core/nativeQuery";
import type { StringKey } from "../core/strings";
import { initialAppState, type AppState, type OnboardingState } from "../core/types";
import { useSubscription } from "../core/useSubscription";
import { OnboardingWizard } from "../onboarding/OnboardingWizard";
import { SettingsModal } from "../settings/SettingsModal";
import { CommandPalette } from "./CommandPalette";
import { ConfirmProvider } from "./ConfirmDialog";
import { Icon, WaveLogo } from "./icons";
import { NAV_ITEMS, isRouteActive, type SettingsTab } from "./navigation";
import type { PaletteEntry } from "./paletteEntries";
import { routes } from "./routes";
import { UpdateBanner } from "./UpdateBanner";

type BootState =
  | { kind: "loading" }
  | { kind: "error"; message: string }
  | { kind: "ready"; onboarding: OnboardingState };

const STATUS_LABELS: Record<string, StringKey> = {
  idle: "status_idle",
  recording: "status_recording",
  transcribing: "status_transcribing",
  done: "status_done",
  error: "status_error",
};

/** The boot error's text: an error object's message, a rejection text as it is, anything else unknown. */
export function bootErrorMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  return "Erreur inconnue";
}

export function AppShell() {
  const [appState, setAppState] = useState<AppState>(initialAppState);
  const [boot, setBoot] = useState<BootState>({ kind: "loading" });
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [requestedTab, setRequestedTab] = useState<SettingsTab>("dictation");
  const [paletteOpen, setPaletteOpen] = useState(false);
  const [search, setSearch] = useState("");
  const navigate = useNavigate();
  const whileShown = useWhileShown();
  const started = useRef(false);

  const bootLoad = useCallback(() => {
    setBoot({ kind: "loading" });
    const answer = getOnboardingState();
    answer.catch((e: unknown) => console.error("get_onboarding_state failed", e));
    whileShown(answer).then(
      (onboarding) => setBoot({ kind: "ready", onboarding }),
      (e: unknown) => setBoot({ kind: "error", message: bootErrorMessage(e) }),
    );
  }, [whileShown]);

  useEffect(() => {
    if (!started.current) {
      started.current = true;
      const answer = getAppState();
      answer.catch((e: unknown) => console.error("get_app_state failed", e));
      whileShown(answer).then(setAppState, () => undefined);
      bootLoad();
    }
  }, [bootLoad, whileShown]);

  const openSettingsOn = useCallback((tab: SettingsTab) => {
    setRequestedTab(tab);
    setSettingsOpen(true);
  }, []);

  useSubscription(onStateChanged, setAppState);
  useSubscription(onNavigateTo, (path: string) => {
    if (path === "/settings") openSettingsOn("dictation");
    else if (typeof path === "string") navigate(path);
  });

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === "k") {
        e.preventDefault();
        setPaletteOpen((open) => {
          if (open) setSearch("");
          return !open;
        });
      } else if (e.key === "Escape") {
        setPaletteOpen(false);
        setSettingsOpen(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const closePalette = useCallback(() => {
    setPaletteOpen(false);
    setSearch("");
  }, []);

  const runEntry = useCallback(
    (entry: PaletteEntry) => {
      if (entry.action.kind === "navigate") navigate(entry.action.route);
      else openSettingsOn(entry.action.tab);
      closePalette();
    },
    [navigate, openSettingsOn, closePalette],
  );

  if (boot.kind === "loading") return <BootLoading />;
  if (boot.kind === "error") return <BootError message={boot.message} onRetry={bootLoad} />;
  if (!boot.onboarding.completed) {
    return <OnboardingWizard state={boot.onboarding} onComplete={(onboarding) => setBoot({ kind: "ready", onboarding })} />;
  }

  return (
    <ConfirmProvider>
      <div className="app-shell">
        <Rail onPalette={() => setPaletteOpen(true)} onSettings={() => setSettingsOpen(true)} />
        <main className="workspace">
          <UpdateBanner />
          <TopBar status={appState.status} onPalette={() => setPaletteOpen(true)} />
          <Routes>
            {routes.map((r) => (
              <Route key={r.path} path={r.path} element={r.render(appState)} />
            ))}
          </Routes>
        </main>
        {paletteOpen ? (
          <CommandPalette search={search} onSearchChange={setSearch} onRun={runEntry} onClose={closePalette} />
        ) : null}
        {settingsOpen ? <SettingsModal initialTab={requestedTab} onClose={() => setSettingsOpen(false)} /> : null}
      </div>
    </ConfirmProvider>
  );
}

function BootLoading() {
  const translate = useTranslate();
  return (
    <div className="boot-screen">
      <WaveLogo />
      <div>{translate("settings_loading")}</div>
    </div>
  );
}

function BootError({ message, onRetry }: { message: string; onRetry: () => void }) {
  return (
    <div className="boot-screen">
      <WaveLogo />
      <div className="error-banner">{`Impossible de charger Tavrin. ${message}`}</div>
      <button type="button" className="btn btn-primary" onClick={onRetry}>
        Réessayer
      </button>
    </div>
  );
}

function Rail({ onPalette, onSettings }: { onPalette: () => void; onSettings: () => void }) {
  const translate = useTranslate();
  const { pathname } = useLocation();
  return (
    <aside className="rail" data-tavrin-drag-region="">
      <div className="rail-logo" title="Tavrin">
        <WaveLogo />
      </div>
      <nav className="rail-nav" aria-label="Main navigation">
        {NAV_ITEMS.map((item) => {
          const active = isRouteActive(pathname, item.route);
          const label = translate(item.labelKey);
          return (
            <Link
              key={item.route}
              to={item.route}
              className={active ? "rail-button active" : "rail-button"}
              aria-current={active ? "page" : undefined}
              title={label}
              aria-label={label}
            >
              <Icon name={item.icon} />
            </Link>
          );
        })}
      </nav>
      <div className="rail-bottom">
        <button
          type="button"
          className="rail-button"
          title={translate("nav_command_palette")}
          aria-label={translate("nav_command_palette")}
          onClick={onPalette}
        >
          <Icon name="command" />
        </button>
        <button
          type="button"
          className="rail-button"
          title={translate("nav_settings")}
          aria-label={translate("nav_settings")}
          onClick={onSettings}
        >
          <Icon name="settings" />
        </button>
      </div>
    </aside>
  );
}

function TopBar({ status, onPalette }: { status: string; onPalette: () => void }) {
  const translate = useTranslate();
  const labelKey = STATUS_LABELS[status];
  const hideWindow = () => {
    currentWindow()
      .hide()
      .catch((e: unknown) => console.error("hiding the window failed", e));
  };
  const minimizeWindow = () => {
    currentWindow()
      .minimize()
      .catch((e: unknown) => console.error("minimising the window failed", e));
  };
  return (
    <header className="topbar" data-tavrin-drag-region="">
      <div className="brand">
        <div className="brand-title">Tavrin</div>
        <div className="brand-subtitle">{translate("topbar_subtitle")}</div>
      </div>
      <button type="button" className="command-trigger" onClick={onPalette}>
        <Icon name="search" size={15} />
        <span className="command-trigger-text">{translate("topbar_search")}</span>
        <kbd>Ctrl K</kbd>
      </button>
      <div className="topbar-right">
        <div className={`status-pill status-${status}`} role="status">
          <span className="status-dot" />
          <span>{labelKey ? translate(labelKey) : ""}</span>
        </div>
        <div className="window-controls" role="group" aria-label="Window controls">
          <button type="button" className="window-control" title="Minimize" aria-label="Minimize" onClick={minimizeWindow}>
            <span className="window-control-bar" />
          </button>
          <button type="button" className="window-control close" title="Close" aria-label="Close" onClick={hideWindow}>
            x
          </button>
        </div>
      </div>
    </header>
  );
}
