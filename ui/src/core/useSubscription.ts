// Follows a native event while a component is shown, ending the subscription when it goes away.
import { useEffect, useRef } from "react";

/**
 * `subscribe` is one of the event functions of ./api. The handler may change between renders;
 * the latest one receives the events. A subscription confirmed after the component went away is
 * ended at once.
 */
export function useSubscription<T>(
  subscribe: (handler: (payload: T) => void) => Promise<() => void>,
  handler: (payload: T) => void,
): void {
  const latest = useRef(handler);
  latest.current = handler;
  useEffect(() => {
    let alive = true;
    let end: (() => void) | null = null;
    subscribe((payload) => {
      if (alive) latest.current(payload);
    }).then(
      (stop) => {
        if (alive) end = stop;
        else stop();
      },
      (e: unknown) => console.error("event subscription failed", e),
    );
    return () => {
      alive = false;
      end?.();
    };
  }, [subscribe]);
}
