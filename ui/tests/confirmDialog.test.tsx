// The shared confirmation dialog: answers, the scrim, Escape kept from the page, one question at a time.
import { act, fireEvent, render } from "@testing-library/react";
import { ConfirmProvider, useConfirm, type Confirm } from "../src/shell/ConfirmDialog";

let ask: Confirm;
function Grab() {
  ask = useConfirm();
  return null;
}
const request = { message: "Delete it?", confirmLabel: "Delete", cancelLabel: "Cancel" };
const dialog = () => document.querySelector<HTMLElement>(".confirm-dialog");

describe("confirmation dialog", () => {
  it.each([
    ["the confirming answer", () => fireEvent.click(dialog()!.querySelectorAll("button")[1]!), true],
    ["the cancelling answer", () => fireEvent.click(dialog()!.querySelectorAll("button")[0]!), false],
    ["a press on the scrim", () => fireEvent.mouseDown(document.querySelector(".confirm-overlay")!), false],
    ["Escape", () => fireEvent.keyDown(dialog()!, { key: "Escape" }), false],
  ])("%s answers %s", async (_name, act_, expected) => {
    const { unmount } = render(
      <ConfirmProvider>
        <Grab />
      </ConfirmProvider>,
    );
    let answer!: Promise<boolean>;
    act(() => {
      answer = ask(request);
    });
    expect(dialog()?.getAttribute("role")).toBe("alertdialog");
    expect(dialog()?.textContent).toBe("Delete it?CancelDelete");
    expect(document.activeElement?.textContent).toBe("Cancel");
    act(() => act_());
    await expect(answer).resolves.toBe(expected);
    expect(dialog()).toBeNull();
    unmount();
  });

  it("keeps Escape from the window's own listener, and a press inside the dialog answers nothing", async () => {
    render(
      <ConfirmProvider>
        <Grab />
      </ConfirmProvider>,
    );
    const outside = vi.fn();
    window.addEventListener("keydown", outside);
    let answer!: Promise<boolean>;
    act(() => {
      answer = ask(request);
    });
    act(() => {
      fireEvent.mouseDown(dialog()!);
    });
    expect(dialog()).not.toBeNull();
    act(() => {
      fireEvent.keyDown(dialog()!, { key: "Escape" });
    });
    window.removeEventListener("keydown", outside);
    expect(outside).not.toHaveBeenCalled();
    await expect(answer).resolves.toBe(false);
  });

  it("a second question cancels the first; leaving the page cancels an open one", async () => {
    const { unmount } = render(
      <ConfirmProvider>
        <Grab />
      </ConfirmProvider>,
    );
    let first!: Promise<boolean>;
    let second!: Promise<boolean>;
    act(() => {
      first = ask(request);
    });
    act(() => {
      second = ask({ ...request, message: "Really?" });
    });
    await expect(first).resolves.toBe(false);
    expect(dialog()?.querySelector(".modal-title")?.textContent).toBe("Really?");
    unmount();
    await expect(second).resolves.toBe(false);
  });
});
