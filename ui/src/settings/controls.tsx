// The rows and controls that every tab of the settings dialog is built from.
import type { ReactNode } from "react";

export function SettingRow({
  label,
  desc,
  stacked = false,
  controlClass,
  children,
}: {
  label: ReactNode;
  desc?: ReactNode;
  stacked?: boolean;
  controlClass?: string;
  children: ReactNode;
}) {
  return (
    <div className={stacked ? "settings-row settings-row--stacked" : "settings-row"}>
      <div className="settings-row-text">
        <div className="settings-row-label">{label}</div>
        {desc !== undefined && <div className="settings-row-desc">{desc}</div>}
      </div>
      <div className={controlClass ? `settings-row-control ${controlClass}` : "settings-row-control"}>{children}</div>
    </div>
  );
}

export function SectionTitle({ children }: { children: ReactNode }) {
  return <div className="settings-section-title">{children}</div>;
}

export interface Choice<V extends string> {
  value: V;
  label: string;
}

/** Two- or three-way choice; the button equal to `value` is marked `active` (none for another text). */
export function Segmented<V extends string>({
  choices,
  value,
  onChange,
  label,
}: {
  choices: Choice<V>[];
  value: string;
  onChange: (value: V) => void;
  label?: string;
}) {
  return (
    <div className="segmented" role="group" aria-label={label}>
      {choices.map((c) => (
        <button
          key={c.value}
          type="button"
          className={c.value === value ? "segmented-option active" : "segmented-option"}
          aria-pressed={c.value === value}
          onClick={() => onChange(c.value)}
        >
          {c.label}
        </button>
      ))}
    </div>
  );
}

/** A select that shows its first option when the stored value is none of them, leaving the value as it is. */
export function ChoiceSelect<V extends string>({
  choices,
  value,
  onChange,
  label,
}: {
  choices: Choice<V>[];
  value: string | undefined | null;
  onChange: (value: V) => void;
  label?: string;
}) {
  const shown = choices.some((c) => c.value === value) ? (value as string) : (choices[0]?.value ?? "");
  return (
    <select
      className="form-select compact"
      aria-label={label}
      value={shown}
      onChange={(e) => onChange(e.target.value as V)}
    >
      {choices.map((c) => (
        <option key={c.value} value={c.value}>
          {c.label}
        </option>
      ))}
    </select>
  );
}

export function Switch({
  checked,
  onChange,
  label,
}: {
  checked: boolean;
  onChange: (checked: boolean) => void;
  label?: string;
}) {
  return (
    <label className="toggle">
      <input type="checkbox" aria-label={label} checked={checked} onChange={(e) => onChange(e.target.checked)} />
      <span className="toggle-track" />
    </label>
  );
}
