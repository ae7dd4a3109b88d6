// The web view's own context menu is never shown: a capture-phase handler cancels its default action.

/** Cancels the default action only; the event still reaches the page's own handlers. */
export function suppressContextMenu(e: Event): void {
  e.preventDefault();
}

export function installContextMenuGuard(target: Window | Document): () => void {
  target.addEventListener("contextmenu", suppressContextMenu, { capture: true });
  return () => target.removeEventListener("contextmenu", suppressContextMenu, { capture: true });
}
