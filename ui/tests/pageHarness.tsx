// Mounts the main window's root on the mock bridge for the shell and page tests.
import { act, render } from "@testing-library/react";
import { MainRoot } from "../src/core/entry";
import { installMockBridge, type MockControl, type MockOptions } from "../mock/bridge";
import type { EventName } from "../src/core/contract";

export interface Mounted {
  mock: MockControl;
  container: HTMLElement;
  unmount(): void;
}

/** Lets every settled promise and the effects it causes run. */
export async function flush(times = 3): Promise<void> {
  for (let i = 0; i < times; i++) {
    await act(async () => {
      await Promise.resolve();
    });
  }
}

export async function mountMain(options: MockOptions = {}, hash = ""): Promise<Mounted> {
  window.location.hash = hash;
  const mock = installMockBridge({ label: "main", ...options });
  let result!: ReturnType<typeof render>;
  await act(async () => {
    result = render(<MainRoot />);
  });
  await flush();
  return {
    mock,
    container: result.container,
    unmount: () => {
      result.unmount();
      mock.uninstall();
    },
  };
}

export function $(selector: string): HTMLElement | null {
  return document.querySelector<HTMLElement>(selector);
}

export function $$(selector: string): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(selector));
}

export function text(selector: string): string {
  return $(selector)?.textContent ?? "";
}

export async function click(el: Element | null): Promise<void> {
  if (!el) throw new Error("nothing to click");
  await act(async () => {
    (el as HTMLElement).click();
  });
  await flush();
}

export async function key(init: KeyboardEventInit, target: EventTarget = window): Promise<KeyboardEvent> {
  const e = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
  await act(async () => {
    target.dispatchEvent(e);
  });
  await flush();
  return e;
}

export async function emit(mock: MockControl, event: EventName, payload?: unknown): Promise<void> {
  await act(async () => {
    mock.emit(event, payload);
  });
  await flush();
}
