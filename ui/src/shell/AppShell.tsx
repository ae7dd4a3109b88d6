// The main window's shell around the route pages; a path that matches no route shows no page.
import { Route, Routes } from "react-router-dom";
import { routes } from "./routes";

export function AppShell() {
  return (
    <div className="app-shell">
      <Routes>
        {routes.map((r) => (
          <Route key={r.path} path={r.path} element={r.element} />
        ))}
      </Routes>
    </div>
  );
}
