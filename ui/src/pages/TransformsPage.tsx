// The transforms page: five switches of the post-processing, saved as a whole record after each change.
import { useRef } from "react";
import { getTransforms } from "../core/api";
import { useTranslate } from "../core/language";
import { useNativeQuery, useWhileShown } from "../core/nativeQuery";
import { transformsSaves } from "../core/saveChain";
import type { StringKey } from "../core/strings";
import { useTransientState } from "../core/transientState";
import type { Transforms } from "../core/types";

export const TRANSFORM_ROWS: { field: keyof Transforms; label: StringKey; desc: StringKey }[] = [
  { field: "removeFiller", label: "transforms_remove_filler", desc: "transforms_remove_filler_desc" },
  { field: "autoPunctuation", label: "transforms_auto_punctuation", desc: "transforms_auto_punctuation_desc" },
  { field: "capitalizeSentences", label: "transforms_capitalize", desc: "transforms_capitalize_desc" },
  { field: "fixSpelling", label: "transforms_fix_spelling", desc: "transforms_fix_spelling_desc" },
  { field: "formatNumbers", label: "transforms_format_numbers", desc: "transforms_format_numbers_desc" },
];

type SaveStatus = "idle" | "saving" | "saved" | "error";

const STATUS_TEXT: Record<Exclude<SaveStatus, "idle">, StringKey> = {
  saving: "settings_saving",
  saved: "settings_saved",
  error: "settings_error_saving",
};

export function TransformsPage() {
  const t = useTranslate();
  const whileShown = useWhileShown();
  const current = useRef<Transforms | null>(null);
  const status = useTransientState<SaveStatus>("idle");
  const loaded = useNativeQuery<Transforms | null>(
    () =>
      getTransforms().then((r) => {
        current.current = r;
        return r;
      }),
    null,
    { what: "get_transforms" },
  );
  const { value: record, set: setRecord } = loaded;

  const flip = (field: keyof Transforms) => {
    const base = current.current;
    if (base === null) return;
    const next: Transforms = { ...base, [field]: !base[field] };
    current.current = next;
    setRecord(next);
    status.set("saving");
    const saved = transformsSaves.send(next);
    saved.catch((e: unknown) => console.error("update_transforms failed", e));
    whileShown(saved).then(
      () => status.setFor("saved", 1800, "idle"),
      () => status.set("error"),
    );
  };

  return (
    <div className="page-inner transforms-page">
      <h1 className="page-title">{t("transforms_title")}</h1>
      <p className="page-subtitle">{t("transforms_subtitle")}</p>
      {record === null ? (
        <p className="text-muted">{t("transforms_loading")}</p>
      ) : (
        <div className="transform-list">
          {TRANSFORM_ROWS.map((row) => (
            <div className="transform-row" key={row.field}>
              <div className="transform-text">
                <div className="transform-label">{t(row.label)}</div>
                <div className="transform-desc">{t(row.desc)}</div>
              </div>
              <label className="toggle">
                <input
                  type="checkbox"
                  aria-label={t(row.label)}
                  checked={record[row.field]}
                  onChange={() => flip(row.field)}
                />
                <span className="toggle-track" />
              </label>
            </div>
          ))}
        </div>
      )}
      <div className="transforms-footer">
        <span>{t("transforms_footer")}</span>
        {status.value !== "idle" && (
          <span className={`transforms-status transforms-status--${status.value}`}>{t(STATUS_TEXT[status.value])}</span>
        )}
      </div>
    </div>
  );
}
