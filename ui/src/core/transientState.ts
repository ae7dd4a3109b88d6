// A state that can be set for a while: a later change keeps an earlier timer from resetting it.
import { useCallback, useEffect, useRef, useState } from "react";

export interface TransientState<S> {
  value: S;
  /** Sets the value; any reset still waiting no longer applies. */
  set(value: S): void;
  /** Sets the value, and `reset` after `ms` unless something set the value again meanwhile. */
  setFor(value: S, ms: number, reset: S): void;
}

export function useTransientState<S>(initial: S): TransientState<S> {
  const [value, setValue] = useState<S>(initial);
  const generation = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const t of pending) clearTimeout(t);
      pending.clear();
    };
  }, []);

  const set = useCallback((next: S) => {
    generation.current += 1;
    setValue(next);
  }, []);

  const setFor = useCallback((next: S, ms: number, reset: S) => {
    const mine = ++generation.current;
    setValue(next);
    const timer = setTimeout(() => {
      timers.current.delete(timer);
      if (generation.current === mine) setValue(reset);
    }, ms);
    timers.current.add(timer);
  }, []);

  return { value, set, setFor };
}
