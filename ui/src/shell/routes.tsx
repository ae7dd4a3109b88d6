// The main window's routes (the fragment of the page address) and the page each one shows.
import type { ReactElement } from "react";
import type { AppState } from "../core/types";
import { HomePage } from "../pages/HomePage";

export interface RouteDef {
  path: string;
  /** The page for the route, given the shell's live status. */
  render: (appState: AppState) => ReactElement;
}

/** Stands in for a page that is not built yet. */
function RoutePlaceholder({ name }: { name: string }) {
  return <div className="page-inner" data-route-placeholder={name} />;
}

export const routes: RouteDef[] = [
  { path: "/", render: (appState) => <HomePage appState={appState} /> },
  { path: "/insights", render: () => <RoutePlaceholder name="insights" /> },
  { path: "/dictionary", render: () => <RoutePlaceholder name="dictionary" /> },
  { path: "/snippets", render: () => <RoutePlaceholder name="snippets" /> },
  { path: "/transforms", render: () => <RoutePlaceholder name="transforms" /> },
  { path: "/audio", render: () => <RoutePlaceholder name="audio" /> },
];
