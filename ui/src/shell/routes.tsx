// The main window's routes (the fragment of the page address) and the page each one shows.
import type { ReactElement } from "react";
import { AudioPage } from "../pages/AudioPage";
import { TransformsPage } from "../pages/TransformsPage";
import { SnippetsPage } from "../pages/SnippetsPage";
import { DictionaryPage } from "../pages/DictionaryPage";
import { InsightsPage } from "../pages/InsightsPage";

export interface RouteDef {
  path: string;
  element: ReactElement;
}

/** Stands in for a page that is not built yet. */
function RoutePlaceholder({ name }: { name: string }) {
  return <div className="page-inner" data-route-placeholder={name} />;
}

export const routes: RouteDef[] = [
  { path: "/", element: <RoutePlaceholder name="home" /> },
  { path: "/insights", element: <InsightsPage /> },
  { path: "/dictionary", element: <DictionaryPage /> },
  { path: "/snippets", element: <SnippetsPage /> },
  { path: "/transforms", element: <TransformsPage /> },
  { path: "/audio", element: <AudioPage /> },
];
