// The snippets page: spoken cues with their triggers and the text they expand to.
import { useState } from "react";
import { deleteSnippet, getSnippets, upsertSnippet } from "../core/api";
import { useTranslate } from "../core/language";
import { rejectionText } from "../core/native";
import { useNativeQuery, useWhileShown } from "../core/nativeQuery";
import type { Snippet } from "../core/types";
import { newId } from "../core/uuid";
import { useConfirm } from "../shell/ConfirmDialog";
import { EditorDialog, EmptyList, FormField, LibraryHeader, RowButtons, useEditorSession, type EditorSession } from "./EditorDialog";
import { parseAliases } from "./snippetAliases";

export const SNIPPET_NOT_FOUND = "Error: Snippet saved but not found in local database.";

interface Editor extends EditorSession {
  id: string;
  cue: string;
  aliasText: string;
  content: string;
  saving: boolean;
}

export function SnippetsPage() {
  const t = useTranslate();
  const confirm = useConfirm();
  const whileShown = useWhileShown();
  const [expanded, setExpanded] = useState<string | null>(null);
  const { editor, setEditor, open, close, inSession } = useEditorSession<Editor>();
  // The error text outlives a closed editor until the next opening clears it.
  const setEditorError = (error: string) => setEditor((ed) => (ed ? { ...ed, error } : ed));
  const list = useNativeQuery<Snippet[]>(getSnippets, [], {
    what: "get_snippets",
    onError: (e) => setEditorError(rejectionText(e)),
  });
  const { value: snippets, set: setSnippets, reload: loadList } = list;

  const openNew = () => open({ id: newId(), cue: "", aliasText: "", content: "", saving: false });
  const openExisting = (s: Snippet) =>
    open({ id: s.id, cue: s.cue, aliasText: (s.aliases ?? []).join("\n"), content: s.content, saving: false });
  const edit = (change: Partial<Pick<Editor, "cue" | "aliasText" | "content">>) =>
    setEditor((ed) => (ed ? { ...ed, ...change } : ed));

  const save = async () => {
    if (!editor || editor.saving) return;
    const { session, id, cue, aliasText, content } = editor;
    if (cue.trim() === "") return inSession(session, (ed) => ({ ...ed, error: t("snippets_error_empty_cue") }));
    if (content.trim() === "")
      return inSession(session, (ed) => ({ ...ed, error: t("snippets_error_empty_content") }));
    inSession(session, (ed) => ({ ...ed, saving: true, error: null }));
    const snippet: Snippet = { id, cue: cue.trim(), aliases: parseAliases(aliasText, cue), content: content.trim() };
    const saved = upsertSnippet(snippet)
      .then(() => getSnippets())
      .then(
        (list) => ({ list, failure: list.some((s) => s.id === id) ? null : SNIPPET_NOT_FOUND }),
        (e: unknown) => ({ list: null, failure: rejectionText(e) }),
      );
    const { list, failure } = await whileShown(saved);
    if (list) setSnippets(list);
    inSession(session, (ed) => (failure === null ? null : { ...ed, error: failure, saving: false }));
  };

  const remove = async (s: Snippet) => {
    if (!(await confirm({ message: t("snippets_delete_confirm"), confirmLabel: t("snippets_delete"), cancelLabel: t("snippets_cancel") }))) return;
    await whileShown(deleteSnippet(s.id)).then(loadList, (e: unknown) => setEditorError(rejectionText(e)));
  };

  return (
    <div className="page-inner snippets-page">
      <LibraryHeader
        title={t("snippets_title")}
        addLabel={t("snippets_add")}
        onAdd={openNew}
        subtitle={t("snippets_subtitle")}
      />
      {snippets.length === 0 ? (
        <EmptyList icon="/" text={t("snippets_empty")} />
      ) : (
        <div className="snippet-list">
          {snippets.map((s) => (
            <SnippetItem
              key={s.id}
              snippet={s}
              open={expanded === s.id}
              onToggle={() => setExpanded((cur) => (cur === s.id ? null : s.id))}
              onEdit={() => openExisting(s)}
              onDelete={() => void remove(s)}
            />
          ))}
        </div>
      )}
      {editor && (
        <EditorDialog
          titleId="snippet-modal-title"
          title={t("snippets_modal_title")}
          error={editor.error}
          onClose={close}
          onSave={() => void save()}
          cancelLabel={t("snippets_cancel")}
          saveLabel={editor.saving ? t("snippets_saving") : t("snippets_save")}
          saveDisabled={editor.saving}
        >
          <FormField id="snippet-cue" label={t("snippets_keyword")}>
            <input
              id="snippet-cue"
              className="form-input"
              autoFocus
              placeholder={t("snippets_keyword_placeholder")}
              value={editor.cue}
              onChange={(e) => edit({ cue: e.target.value })}
            />
          </FormField>
          <FormField id="snippet-aliases" label={t("snippets_aliases")} help={t("snippets_aliases_help")}>
            <textarea
              id="snippet-aliases"
              className="form-input snippet-aliases-input"
              placeholder={t("snippets_aliases_placeholder")}
              value={editor.aliasText}
              onChange={(e) => edit({ aliasText: e.target.value })}
            />
          </FormField>
          <FormField id="snippet-content" label={t("snippets_expansion")}>
            <textarea
              id="snippet-content"
              className="form-input snippet-content-input"
              placeholder={t("snippets_expansion_placeholder")}
              value={editor.content}
              onChange={(e) => edit({ content: e.target.value })}
            />
          </FormField>
        </EditorDialog>
      )}
    </div>
  );
}

function SnippetItem({
  snippet: s,
  open: isOpen,
  onToggle,
  onEdit,
  onDelete,
}: {
  snippet: Snippet;
  open: boolean;
  onToggle: () => void;
  onEdit: () => void;
  onDelete: () => void;
}) {
  const t = useTranslate();
  const aliases = s.aliases ?? [];
  return (
    <div className={isOpen ? "snippet-item open" : "snippet-item"}>
      <div
        className="snippet-header"
        onClick={(e) => {
          if ((e.target as HTMLElement).closest("button")) return;
          onToggle();
        }}
      >
        <div className="snippet-head-left">
          <div className="snippet-cue">/{s.cue}</div>
          {aliases.length > 0 && <div className="snippet-aliases">{aliases.join(" / ")}</div>}
        </div>
        <div className="snippet-head-right">
          <RowButtons
            editLabel={t("snippets_edit")}
            deleteLabel={t("snippets_delete")}
            deleteShort={t("snippets_delete_short")}
            onEdit={onEdit}
            onDelete={onDelete}
          />
          <span className="snippet-marker">{isOpen ? t("snippets_collapse") : t("snippets_expand")}</span>
        </div>
      </div>
      {isOpen && (
        <div className="snippet-body">
          <pre className="snippet-content">{s.content}</pre>
        </div>
      )}
    </div>
  );
}
