// The dictionary page: heard phrases and their replacements, searched, edited in a dialog, deleted after a question.
import { useCallback, useEffect, useRef, useState } from "react";
import { deleteDictionaryEntry, getDictionaryEntries, upsertDictionaryEntry } from "../core/api";
import { useTranslate } from "../core/language";
import { rejectionText } from "../core/native";
import type { DictionaryEntry } from "../core/types";
import { newId } from "../core/uuid";
import { useConfirm } from "../shell/ConfirmDialog";
import { filterEntries } from "./dictionaryFilter";
import { ModalBackdrop } from "./ModalBackdrop";

interface WorkingCopy {
  id: string;
  phrase: string;
  replacement: string;
  caseSensitive: boolean;
}

interface Editor {
  /** Each opening is its own session: a save's answer reaches only the session that sent it. */
  session: number;
  copy: WorkingCopy;
  error: string | null;
}

export function DictionaryPage() {
  const t = useTranslate();
  const confirm = useConfirm();
  const alive = useRef(true);
  const sessions = useRef(0);
  const [entries, setEntries] = useState<DictionaryEntry[]>([]);
  const [search, setSearch] = useState("");
  const [editor, setEditor] = useState<Editor | null>(null);

  const reload = useCallback(() => {
    getDictionaryEntries().then(
      (list) => {
        if (alive.current) setEntries(list);
      },
      (e: unknown) => console.error("get_dictionary_entries failed", e),
    );
  }, []);

  useEffect(() => {
    alive.current = true;
    reload();
    return () => {
      alive.current = false;
    };
  }, [reload]);

  const open = (copy: WorkingCopy) => setEditor({ session: ++sessions.current, copy, error: null });
  const openNew = () => open({ id: newId(), phrase: "", replacement: "", caseSensitive: false });
  const openExisting = (e: DictionaryEntry) =>
    open({ id: e.id, phrase: e.phrase, replacement: e.replacement, caseSensitive: e.caseSensitive });
  const close = () => setEditor(null);

  const edit = (change: Partial<WorkingCopy>) =>
    setEditor((ed) => (ed ? { ...ed, copy: { ...ed.copy, ...change } } : ed));
  const sameSession = (session: number, apply: (ed: Editor) => Editor | null) =>
    setEditor((ed) => (ed && ed.session === session ? apply(ed) : ed));

  const saveEditor = async () => {
    if (!editor) return;
    const { session, copy } = editor;
    if (copy.phrase.trim() === "") return sameSession(session, (ed) => ({ ...ed, error: t("dictionary_error_empty_phrase") }));
    if (copy.replacement.trim() === "")
      return sameSession(session, (ed) => ({ ...ed, error: t("dictionary_error_empty_replacement") }));
    try {
      await upsertDictionaryEntry({ ...copy });
    } catch (e) {
      if (alive.current) sameSession(session, (ed) => ({ ...ed, error: rejectionText(e) }));
      return;
    }
    if (!alive.current) return;
    sameSession(session, () => null);
    reload();
  };

  const remove = async (entry: DictionaryEntry) => {
    if (!(await confirm({ message: t("dictionary_delete_confirm"), confirmLabel: t("dictionary_delete"), cancelLabel: t("dictionary_cancel") }))) return;
    try {
      await deleteDictionaryEntry(entry.id);
    } catch (e) {
      console.error("delete_dictionary_entry failed", e);
      return;
    }
    if (alive.current) reload();
  };

  const shown = filterEntries(entries, search);
  return (
    <div className="page-inner dictionary-page">
      <div className="page-header-row">
        <h1 className="page-title">{t("dictionary_title")}</h1>
        <button type="button" className="btn btn-primary" onClick={openNew}>
          {t("dictionary_add")}
        </button>
      </div>
      <p className="page-subtitle">{t("dictionary_subtitle")}</p>
      <div className="dictionary-search-row">
        <input
          type="text"
          className="dictionary-search"
          placeholder={t("dictionary_search")}
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>
      {shown.length === 0 ? (
        <div className="empty-state">
          <div className="empty-icon">Aa</div>
          <div>{entries.length === 0 ? t("dictionary_empty") : t("dictionary_no_results")}</div>
        </div>
      ) : (
        <div className="word-list">
          {shown.map((entry) => (
            <div className="word-row" key={entry.id}>
              <span className="word-phrase">{entry.phrase}</span>
              <span className="word-arrow">-&gt;</span>
              <span className="word-replacement">{entry.replacement}</span>
              {entry.caseSensitive && <span className="word-badge">Aa</span>}
              <span className="word-actions">
                <button
                  type="button"
                  className="btn-icon"
                  title={t("dictionary_edit")}
                  aria-label={t("dictionary_edit")}
                  onClick={() => openExisting(entry)}
                >
                  {t("dictionary_edit")}
                </button>
                <button
                  type="button"
                  className="btn-icon danger"
                  title={t("dictionary_delete")}
                  aria-label={t("dictionary_delete")}
                  onClick={() => void remove(entry)}
                >
                  {t("dictionary_delete_short")}
                </button>
              </span>
            </div>
          ))}
        </div>
      )}
      {editor && (
        <ModalBackdrop onClose={close}>
          <div className="modal" role="dialog" aria-modal="true" aria-labelledby="dictionary-modal-title">
            <h2 className="modal-title" id="dictionary-modal-title">
              {t("dictionary_modal_title")}
            </h2>
            {editor.error !== null && <div className="error-banner">{editor.error}</div>}
            <div className="form-group">
              <label className="form-label" htmlFor="dictionary-phrase">
                {t("dictionary_hears")}
              </label>
              <input
                id="dictionary-phrase"
                className="form-input"
                autoFocus
                placeholder={t("dictionary_hears_placeholder")}
                value={editor.copy.phrase}
                onChange={(e) => edit({ phrase: e.target.value })}
              />
            </div>
            <div className="form-group">
              <label className="form-label" htmlFor="dictionary-replacement">
                {t("dictionary_replace_with")}
              </label>
              <input
                id="dictionary-replacement"
                className="form-input"
                placeholder={t("dictionary_replace_placeholder")}
                value={editor.copy.replacement}
                onChange={(e) => edit({ replacement: e.target.value })}
              />
            </div>
            <label className="toggle-row">
              <span>{t("dictionary_case_sensitive")}</span>
              <span className="toggle">
                <input
                  type="checkbox"
                  checked={editor.copy.caseSensitive}
                  onChange={(e) => edit({ caseSensitive: e.target.checked })}
                />
                <span className="toggle-track" />
              </span>
            </label>
            <div className="modal-footer">
              <button type="button" className="btn btn-ghost" onClick={close}>
                {t("dictionary_cancel")}
              </button>
              <button type="button" className="btn btn-primary" onClick={() => void saveEditor()}>
                {t("dictionary_save")}
              </button>
            </div>
          </div>
        </ModalBackdrop>
      )}
    </div>
  );
}
