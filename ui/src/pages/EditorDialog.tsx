// The pieces the library pages share: the header with its add button, the empty list, the edit dialog, its labelled
// fields, the row buttons and the editing session.
import { useRef, useState, type ReactNode } from "react";
import { ModalBackdrop } from "./ModalBackdrop";

/** An editor's state; each opening is its own session, so a save's outcome reaches only the session that sent it. */
export interface EditorSession {
  session: number;
  error: string | null;
}

export function useEditorSession<E extends EditorSession>() {
  const sessions = useRef(0);
  const [editor, setEditor] = useState<E | null>(null);
  const open = (fields: Omit<E, "session" | "error">) => setEditor({ ...fields, session: ++sessions.current, error: null } as E);
  const close = () => setEditor(null);
  const inSession = (session: number, apply: (ed: E) => E | null) =>
    setEditor((ed) => (ed && ed.session === session ? apply(ed) : ed));
  return { editor, setEditor, open, close, inSession };
}

export function EditorDialog({
  titleId,
  title,
  error,
  onClose,
  onSave,
  cancelLabel,
  saveLabel,
  saveDisabled = false,
  children,
}: {
  titleId: string;
  title: string;
  error: string | null;
  onClose: () => void;
  onSave: () => void;
  cancelLabel: string;
  saveLabel: string;
  saveDisabled?: boolean;
  children: ReactNode;
}) {
  return (
    <ModalBackdrop onClose={onClose}>
      <div className="modal" role="dialog" aria-modal="true" aria-labelledby={titleId}>
        <h2 className="modal-title" id={titleId}>
          {title}
        </h2>
        {error !== null && <div className="error-banner">{error}</div>}
        {children}
        <div className="modal-footer">
          <button type="button" className="btn btn-ghost" onClick={onClose}>
            {cancelLabel}
          </button>
          <button type="button" className="btn btn-primary" disabled={saveDisabled} onClick={onSave}>
            {saveLabel}
          </button>
        </div>
      </div>
    </ModalBackdrop>
  );
}

export function FormField({ id, label, help, children }: { id: string; label: string; help?: string; children: ReactNode }) {
  return (
    <div className="form-group">
      <label className="form-label" htmlFor={id}>
        {label}
      </label>
      {children}
      {help !== undefined && <div className="form-help">{help}</div>}
    </div>
  );
}

/** A row's edit and delete buttons: the full names as title and accessible name, the delete button with its short text. */
export function RowButtons({
  editLabel,
  deleteLabel,
  deleteShort,
  onEdit,
  onDelete,
}: {
  editLabel: string;
  deleteLabel: string;
  deleteShort: string;
  onEdit: () => void;
  onDelete: () => void;
}) {
  return (
    <>
      <button type="button" className="btn-icon" title={editLabel} aria-label={editLabel} onClick={onEdit}>
        {editLabel}
      </button>
      <button type="button" className="btn-icon danger" title={deleteLabel} aria-label={deleteLabel} onClick={onDelete}>
        {deleteShort}
      </button>
    </>
  );
}

/** A library page's title with its add button, and the line below them. */
export function LibraryHeader({
  title,
  addLabel,
  onAdd,
  subtitle,
}: {
  title: string;
  addLabel: string;
  onAdd: () => void;
  subtitle: string;
}) {
  return (
    <>
      <div className="page-header-row">
        <h1 className="page-title">{title}</h1>
        <button type="button" className="btn btn-primary" onClick={onAdd}>
          {addLabel}
        </button>
      </div>
      <p className="page-subtitle">{subtitle}</p>
    </>
  );
}

/** What a library page shows in place of an empty list. */
export function EmptyList({ icon, text }: { icon: string; text: string }) {
  return (
    <div className="empty-state">
      <div className="empty-icon">{icon}</div>
      <div>{text}</div>
    </div>
  );
}
