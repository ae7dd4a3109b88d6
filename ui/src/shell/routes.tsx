// The main window's routes (the fragment of the page address) and the page each one shows.
import type { ReactElement } from "react";
import type { AppState } from "../core/types";
import { AudioPage } from "../pages/AudioPage";
import { DictionaryPage } from "../pages/DictionaryPage";
import { HomePage } from "../pages/HomePage";
import { InsightsPage } from "../pages/InsightsPage";
import { SnippetsPage } from "../pages/SnippetsPage";
import { TransformsPage } from "../pages/TransformsPage";

export interface RouteDef {
  path: string;
  /** The page for the route, given the shell's live status. */
  render: (appState: AppState) => ReactElement;
}

export const routes: RouteDef[] = [
  { path: "/", render: (appState) => <HomePage appState={appState} /> },
  { path: "/insights", render: () => <InsightsPage /> },
  { path: "/dictionary", render: () => <DictionaryPage /> },
  { path: "/snippets", render: () => <SnippetsPage /> },
  { path: "/transforms", render: () => <TransformsPage /> },
  { path: "/audio", render: () => <AudioPage /> },
];
