// Runs the window's settings writes one after another, each once the one before it has settled.
//
// The native dispatcher answers calls concurrently, so two saves sent back to back can be stored
// in the opposite order. Every write that stores settings (the settings dialog's saves, the
// onboarding wizard's save and its completion) goes through this one chain.

let tail: Promise<unknown> = Promise.resolve();

/** Starts `write` after every earlier chained write has resolved or rejected; hands back its outcome. */
export function chainWrite<T>(write: () => Promise<T>): Promise<T> {
  const result = tail.then(() => write());
  tail = result.then(
    () => undefined,
    () => undefined,
  );
  return result;
}
