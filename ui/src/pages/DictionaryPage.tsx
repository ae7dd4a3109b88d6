// The dictionary page: heard phrases and their replacements, searched, edited in a dialog, deleted after a question.
import { useState } from "react";
import { deleteDictionaryEntry, getDictionaryEntries, upsertDictionaryEntry } from "../core/api";
import { useTranslate } from "../core/language";
import { rejectionText } from "../core/native";
import { useNativeQuery, useWhileShown } from "../core/nativeQuery";
import type { DictionaryEntry } from "../core/types";
import { newId } from "../core/uuid";
import { useConfirm } from "../shell/ConfirmDialog";
import { filterEntries } from "./dictionaryFilter";
import { EditorDialog, EmptyList, FormField, LibraryHeader, RowButtons, useEditorSession, type EditorSession } from "./EditorDialog";

interface WorkingCopy {
  id: string;
  phrase: string;
  replacement: string;
  caseSensitive: boolean;
}

interface Editor extends EditorSession {
  copy: WorkingCopy;
}

export function DictionaryPage() {
  const t = useTranslate();
  const confirm = useConfirm();
  const whileShown = useWhileShown();
  const { value: entries, reload } = useNativeQuery<DictionaryEntry[]>(getDictionaryEntries, [], {
    what: "get_dictionary_entries",
  });
  const [search, setSearch] = useState("");
  const { editor, setEditor, open: openEditor, close, inSession: sameSession } = useEditorSession<Editor>();

  const open = (copy: WorkingCopy) => openEditor({ copy });
  const openNew = () => open({ id: newId(), phrase: "", replacement: "", caseSensitive: false });
  const openExisting = (e: DictionaryEntry) =>
    open({ id: e.id, phrase: e.phrase, replacement: e.replacement, caseSensitive: e.caseSensitive });

  const edit = (change: Partial<WorkingCopy>) =>
    setEditor((ed) => (ed ? { ...ed, copy: { ...ed.copy, ...change } } : ed));

  const saveEditor = async () => {
    if (!editor) return;
    const { session, copy } = editor;
    if (copy.phrase.trim() === "") return sameSession(session, (ed) => ({ ...ed, error: t("dictionary_error_empty_phrase") }));
    if (copy.replacement.trim() === "")
      return sameSession(session, (ed) => ({ ...ed, error: t("dictionary_error_empty_replacement") }));
    await whileShown(upsertDictionaryEntry({ ...copy })).then(
      () => {
        sameSession(session, () => null);
        reload();
      },
      (e: unknown) => sameSession(session, (ed) => ({ ...ed, error: rejectionText(e) })),
    );
  };

  const remove = async (entry: DictionaryEntry) => {
    if (!(await confirm({ message: t("dictionary_delete_confirm"), confirmLabel: t("dictionary_delete"), cancelLabel: t("dictionary_cancel") }))) return;
    const deleted = deleteDictionaryEntry(entry.id).then(
      () => true,
      (e: unknown) => {
        console.error("delete_dictionary_entry failed", e);
        return false;
      },
    );
    if (await whileShown(deleted)) reload();
  };

  const shown = filterEntries(entries, search);
  return (
    <div className="page-inner dictionary-page">
      <LibraryHeader
        title={t("dictionary_title")}
        addLabel={t("dictionary_add")}
        onAdd={openNew}
        subtitle={t("dictionary_subtitle")}
      />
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
        <EmptyList icon="Aa" text={entries.length === 0 ? t("dictionary_empty") : t("dictionary_no_results")} />
      ) : (
        <div className="word-list">
          {shown.map((entry) => (
            <WordRow key={entry.id} entry={entry} onEdit={() => openExisting(entry)} onDelete={() => void remove(entry)} />
          ))}
        </div>
      )}
      {editor && (
        <EditorDialog
          titleId="dictionary-modal-title"
          title={t("dictionary_modal_title")}
          error={editor.error}
          onClose={close}
          onSave={() => void saveEditor()}
          cancelLabel={t("dictionary_cancel")}
          saveLabel={t("dictionary_save")}
        >
          <FormField id="dictionary-phrase" label={t("dictionary_hears")}>
            <input
              id="dictionary-phrase"
              className="form-input"
              autoFocus
              placeholder={t("dictionary_hears_placeholder")}
              value={editor.copy.phrase}
              onChange={(e) => edit({ phrase: e.target.value })}
            />
          </FormField>
          <FormField id="dictionary-replacement" label={t("dictionary_replace_with")}>
            <input
              id="dictionary-replacement"
              className="form-input"
              placeholder={t("dictionary_replace_placeholder")}
              value={editor.copy.replacement}
              onChange={(e) => edit({ replacement: e.target.value })}
            />
          </FormField>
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
        </EditorDialog>
      )}
    </div>
  );
}

function WordRow({ entry, onEdit, onDelete }: { entry: DictionaryEntry; onEdit: () => void; onDelete: () => void }) {
  const t = useTranslate();
  return (
    <div className="word-row">
      <span className="word-texts">
        <span className="word-phrase">{entry.phrase}</span>
        <span className="word-arrow">-&gt;</span>
        <span className="word-replacement">{entry.replacement}</span>
      </span>
      {entry.caseSensitive && <span className="word-badge">Aa</span>}
      <span className="word-actions">
        <RowButtons
          editLabel={t("dictionary_edit")}
          deleteLabel={t("dictionary_delete")}
          deleteShort={t("dictionary_delete_short")}
          onEdit={onEdit}
          onDelete={onDelete}
        />
      </span>
    </div>
  );
}
