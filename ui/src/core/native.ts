// The one place that touches the page-side API the native shell injects into each window.

/** What the shell injects as `window.__TAVRIN__` before the page script runs. */
export interface NativeBridge {
  /** The label of the window this page runs in ("main", "overlay"). */
  readonly label: string;
  /** Calls a command by name with one object of named arguments; rejects with one text. */
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  /** Follows an event; resolves, once the subscription is active, with the function that ends it. */
  listen(event: string, handler: (payload: unknown) => void): Promise<() => void>;
}

declare global {
  interface Window {
    __TAVRIN__?: NativeBridge;
  }
}

export const BRIDGE_MISSING = "Native bridge unavailable";

function bridge(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__TAVRIN__;
}

/** The label of the current window; "main" when the page runs outside the application. */
export function windowLabel(): string {
  const label = bridge()?.label;
  return typeof label === "string" ? label : "main";
}

/**
 * Calls a native command. The answer is handed back unchanged; a command without a result
 * resolves with null. No time-out, no retry, no queue.
 */
export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_MISSING);
  try {
    return b.invoke(cmd, args).then((value) => (value === undefined ? null : value) as T);
  } catch (e) {
    return Promise.reject(e);
  }
}

/** Follows a native event; the handler receives the payload alone. */
export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const b = bridge();
  if (!b) return Promise.reject(BRIDGE_MISSING);
  try {
    return b.listen(event, (payload) => handler(payload as T));
  } catch (e) {
    return Promise.reject(e);
  }
}

/** The rejection of a failed call as a screen shows it: converted to text, unchanged. */
export function rejectionText(reason: unknown): string {
  return typeof reason === "string" ? reason : String(reason);
}

/** The message of an error object, otherwise the rejection as text. */
export function rejectionMessage(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return rejectionText(reason);
}
