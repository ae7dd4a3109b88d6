// Saves of one record kept in order: each call waits for the one before it, and sends the latest copy.
// Both chains also run inside the window's one write order (writeChain).
import { updateSettings, updateTransforms } from "./api";
import { chainWrite } from "./writeChain";
import type { Settings, Transforms } from "./types";

export interface LatestChain<T> {
  /**
   * Sends `value` once the call in flight (if any) has settled. Copies given while a call is in
   * flight collapse into one call carrying the newest of them; every caller whose copy went out
   * in a call learns that call's outcome.
   */
  send(value: T): Promise<unknown>;
  /** True while a call is in flight or waiting. */
  busy(): boolean;
}

interface Waiter {
  resolve: (v: unknown) => void;
  reject: (e: unknown) => void;
}

export function createLatestChain<T>(call: (value: T) => Promise<unknown>): LatestChain<T> {
  let inFlight = false;
  let pending: { value: T; waiters: Waiter[] } | null = null;

  const pump = () => {
    if (inFlight || !pending) return;
    const { value, waiters } = pending;
    pending = null;
    inFlight = true;
    let answer: Promise<unknown>;
    try {
      answer = Promise.resolve(call(value));
    } catch (e) {
      answer = Promise.reject(e);
    }
    answer.then(
      (result) => {
        inFlight = false;
        for (const w of waiters) w.resolve(result);
        pump();
      },
      (error: unknown) => {
        inFlight = false;
        for (const w of waiters) w.reject(error);
        pump();
      },
    );
  };

  return {
    send(value: T) {
      return new Promise((resolve, reject) => {
        if (pending) {
          pending.value = value;
          pending.waiters.push({ resolve, reject });
        } else {
          pending = { value, waiters: [{ resolve, reject }] };
        }
        pump();
      });
    },
    busy: () => inFlight || pending !== null,
  };
}

/** Every page-side write of the settings goes through this one chain. */
export const settingsSaves: LatestChain<Settings> = createLatestChain((s) => chainWrite(() => updateSettings(s)));

/** Every page-side write of the transforms goes through this one chain. */
export const transformsSaves: LatestChain<Transforms> = createLatestChain((t) => chainWrite(() => updateTransforms(t)));
