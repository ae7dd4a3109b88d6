// The main window's routes (the fragment of the page address) and the page each one shows.
import type { ReactElement } from "react";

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
  { path: "/insights", element: <RoutePlaceholder name="insights" /> },
  { path: "/dictionary", element: <RoutePlaceholder name="dictionary" /> },
  { path: "/snippets", element: <RoutePlaceholder name="snippets" /> },
  { path: "/transforms", element: <RoutePlaceholder name="transforms" /> },
  { path: "/audio", element: <RoutePlaceholder name="audio" /> },
];
