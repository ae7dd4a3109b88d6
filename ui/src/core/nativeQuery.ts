// One way for a screen to read the native side: load when shown, reload on events, and drop
// every answer that arrives after the screen has gone away.
import { useCallback, useEffect, useRef, useState } from "react";
import type { Unlisten } from "./api";

/** Hands back a promise that follows `work` while the component is shown and never settles after. */
export type WhileShown = <T>(work: Promise<T>) => Promise<T>;

/** The guard of a component's follow-up work: nothing of it runs once the component is gone. */
export function useWhileShown(): WhileShown {
  const shown = useRef(true);
  useEffect(() => {
    shown.current = true;
    return () => {
      shown.current = false;
    };
  }, []);
  return useCallback(
    <T,>(work: Promise<T>) =>
      new Promise<T>((resolve, reject) => {
        work.then(
          (value) => {
            if (shown.current) resolve(value);
          },
          (error: unknown) => {
            if (shown.current) reject(error);
          },
        );
      }),
    [],
  );
}

type Subscribe = (handler: () => void) => Promise<Unlisten>;

export interface NativeQueryOptions {
  /** The command's name, for the console line of a failed load. */
  what: string;
  /** Events after which the value is loaded again. */
  reloadOn?: readonly Subscribe[];
  /** Called instead of the console line when a load fails. */
  onError?: (error: unknown) => void;
}

export interface NativeQuery<T> {
  value: T;
  /** Replaces the value in the screen, as an event payload or a local change does. */
  set: (value: T | ((previous: T) => T)) => void;
  /** Loads again; the answer replaces the value when it arrives while the screen is shown. */
  reload: () => void;
}

/**
 * Loads `load()` when the component is shown and on each `reloadOn` event; a failed load keeps the
 * previous value. Answers are applied in the order they arrive.
 */
export function useNativeQuery<T>(load: () => Promise<T>, initial: T, options: NativeQueryOptions): NativeQuery<T> {
  const [value, set] = useState<T>(initial);
  const shown = useRef(true);
  const latest = useRef({ load, options });
  latest.current = { load, options };

  const reload = useCallback(() => {
    const { load: run, options: o } = latest.current;
    let answer: Promise<T>;
    try {
      answer = run();
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer.then(
      (v) => {
        if (shown.current) set(() => v);
      },
      (e: unknown) => {
        if (o.onError) {
          if (shown.current) o.onError(e);
        } else console.error(`${o.what} failed`, e);
      },
    );
  }, []);

  useEffect(() => {
    shown.current = true;
    reload();
    return () => {
      shown.current = false;
    };
  }, [reload]);

  // One subscription per event while shown; a confirmation that arrives after is ended at once.
  const events = options.reloadOn ?? [];
  useEffect(() => {
    let alive = true;
    const ends: Unlisten[] = [];
    for (const subscribe of events) {
      subscribe(() => {
        if (alive) reload();
      }).then(
        (end) => {
          if (alive) ends.push(end);
          else end();
        },
        (e: unknown) => console.error("event subscription failed", e),
      );
    }
    return () => {
      alive = false;
      for (const end of ends) end();
    };
    // The events are a fixed list of module functions.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [reload, ...events]);

  return { value, set, reload };
}
