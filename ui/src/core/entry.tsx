// Page entry: theme, no system context menu, then the overlay's pill or the main window's root by window label.
import { createRoot } from "react-dom/client";
import { HashRouter } from "react-router-dom";
import { AppShell } from "../shell/AppShell";
import { OverlayPill } from "../overlay/OverlayPill";
import { installContextMenuGuard } from "./contextmenu";
import { LanguageProvider } from "./language";
import { windowLabel } from "./native";
import { initTheme } from "./theme";

export function MainRoot() {
  return (
    <LanguageProvider>
      <HashRouter>
        <AppShell />
      </HashRouter>
    </LanguageProvider>
  );
}

/** Runs once when the page script loads. */
export function startPage(): void {
  initTheme();
  installContextMenuGuard(window);
  installContextMenuGuard(document);
  const rootElement = document.getElementById("root");
  const label = windowLabel();
  if (label === "overlay") {
    document.documentElement.classList.add("overlay-window");
    document.body.classList.add("overlay-window");
    rootElement?.classList.add("overlay-window");
  }
  if (!rootElement) return;
  createRoot(rootElement).render(label === "overlay" ? <OverlayPill /> : <MainRoot />);
}
