// The page-drawn yes/no question asked before anything stored is deleted.
import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useRef,
  useState,
  type KeyboardEvent as ReactKeyboardEvent,
  type ReactNode,
} from "react";

export interface ConfirmRequest {
  /** The question, shown as the dialog's title. */
  message: string;
  /** Label of the confirming answer. */
  confirmLabel: string;
  /** Label of the cancelling answer. */
  cancelLabel: string;
  /** Draws the confirming answer as a destructive action (the default). */
  danger?: boolean;
}

/** Asks one question; resolves true only on the confirming answer. */
export type Confirm = (request: ConfirmRequest) => Promise<boolean>;

interface Pending extends ConfirmRequest {
  resolve: (answer: boolean) => void;
}

const ConfirmContext = createContext<Confirm | null>(null);

/**
 * Holds at most one question at a time: a second question asked while one is shown cancels the
 * first (it resolves false). Leaving the page resolves an unanswered question false.
 */
export function ConfirmProvider({ children }: { children: ReactNode }) {
  const [pending, setPending] = useState<Pending | null>(null);
  const pendingRef = useRef<Pending | null>(null);

  const confirm = useCallback<Confirm>(
    (request) =>
      new Promise<boolean>((resolve) => {
        pendingRef.current?.resolve(false);
        const next: Pending = { ...request, resolve };
        pendingRef.current = next;
        setPending(next);
      }),
    [],
  );

  const answer = useCallback((value: boolean) => {
    const current = pendingRef.current;
    if (!current) return;
    pendingRef.current = null;
    setPending(null);
    current.resolve(value);
  }, []);

  useEffect(
    () => () => {
      pendingRef.current?.resolve(false);
      pendingRef.current = null;
    },
    [],
  );

  return (
    <ConfirmContext.Provider value={confirm}>
      {children}
      {pending && <ConfirmDialog request={pending} onAnswer={answer} />}
    </ConfirmContext.Provider>
  );
}

/** The question function of the nearest `ConfirmProvider`. */
export function useConfirm(): Confirm {
  const confirm = useContext(ConfirmContext);
  if (!confirm) throw new Error("useConfirm needs a ConfirmProvider");
  return confirm;
}

function ConfirmDialog({ request, onAnswer }: { request: ConfirmRequest; onAnswer: (value: boolean) => void }) {
  const cancelRef = useRef<HTMLButtonElement>(null);
  const previousFocus = useRef<Element | null>(null);

  useEffect(() => {
    previousFocus.current = document.activeElement;
    cancelRef.current?.focus();
    return () => {
      const el = previousFocus.current;
      if (el instanceof HTMLElement && el.isConnected) el.focus();
    };
  }, []);

  return (
    <div
      className="modal-overlay confirm-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onAnswer(false);
      }}
    >
      <div
        className="modal confirm-dialog"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby="confirm-dialog-title"
        onKeyDown={(e) => {
          // The question answers Escape itself; the shell's window listener must not also close
          // the dialog underneath.
          if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            onAnswer(false);
          } else if (e.key === "Tab") {
            trapTab(e.currentTarget, e);
          }
        }}
      >
        <h2 className="modal-title" id="confirm-dialog-title">
          {request.message}
        </h2>
        <div className="modal-footer">
          <button type="button" className="btn btn-ghost" ref={cancelRef} onClick={() => onAnswer(false)}>
            {request.cancelLabel}
          </button>
          <button
            type="button"
            className={request.danger === false ? "btn btn-primary" : "btn btn-danger"}
            onClick={() => onAnswer(true)}
          >
            {request.confirmLabel}
          </button>
        </div>
      </div>
    </div>
  );
}

/** Keeps Tab on the dialog's two buttons. */
function trapTab(dialog: HTMLElement, e: ReactKeyboardEvent) {
  const buttons = Array.from(dialog.querySelectorAll<HTMLButtonElement>("button"));
  if (buttons.length === 0) return;
  const first = buttons[0]!;
  const last = buttons[buttons.length - 1]!;
  if (e.shiftKey && document.activeElement === first) {
    e.preventDefault();
    last.focus();
  } else if (!e.shiftKey && document.activeElement === last) {
    e.preventDefault();
    first.focus();
  }
}
