// The question asked before deleting stored data: a page-drawn dialog answered by confirm or cancel.
import { useCallback, useRef, useState, type ReactNode } from "react";
import { ModalBackdrop } from "./ModalBackdrop";

export interface ConfirmTexts {
  confirm: string;
  cancel: string;
}

export type AskConfirm = (question: string, texts: ConfirmTexts) => Promise<boolean>;

/** `ask` shows the question and resolves with the answer; `dialog` must be rendered by the caller. */
export function useConfirm(): { ask: AskConfirm; dialog: ReactNode } {
  const [question, setQuestion] = useState<{ text: string; texts: ConfirmTexts } | null>(null);
  const resolver = useRef<((answer: boolean) => void) | null>(null);

  const answer = useCallback((value: boolean) => {
    resolver.current?.(value);
    resolver.current = null;
    setQuestion(null);
  }, []);

  const ask = useCallback<AskConfirm>((text, texts) => {
    resolver.current?.(false);
    setQuestion({ text, texts });
    return new Promise<boolean>((resolve) => {
      resolver.current = resolve;
    });
  }, []);

  const dialog = question && (
    <ModalBackdrop onClose={() => answer(false)} className="modal-overlay confirm-overlay">
      <div className="modal confirm-dialog" role="alertdialog" aria-modal="true" aria-label={question.text}>
        <p className="confirm-question">{question.text}</p>
        <div className="modal-footer">
          <button type="button" className="btn btn-ghost" onClick={() => answer(false)}>
            {question.texts.cancel}
          </button>
          <button type="button" className="btn btn-danger" autoFocus onClick={() => answer(true)}>
            {question.texts.confirm}
          </button>
        </div>
      </div>
    </ModalBackdrop>
  );
  return { ask, dialog };
}
