// The quick-jump dialog: a search field over the pages and the settings tabs.
import { useEffect, useMemo, useRef } from "react";
import { useTranslate } from "../core/language";
import { Icon } from "./icons";
import { filterEntries, paletteEntries, type PaletteEntry } from "./paletteEntries";

export interface CommandPaletteProps {
  search: string;
  onSearchChange: (text: string) => void;
  /** Runs an entry's action; the shell then closes the palette and clears the search text. */
  onRun: (entry: PaletteEntry) => void;
  /** Closes the palette and clears the search text. */
  onClose: () => void;
}

export function CommandPalette({ search, onSearchChange, onRun, onClose }: CommandPaletteProps) {
  const translate = useTranslate();
  const entries = useMemo(() => paletteEntries(translate), [translate]);
  const passing = filterEntries(entries, search);
  const field = useRef<HTMLInputElement>(null);

  useEffect(() => {
    const timer = window.setTimeout(() => field.current?.focus(), 0);
    return () => window.clearTimeout(timer);
  }, []);

  return (
    <div
      className="command-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="command-palette" role="dialog" aria-modal="true" aria-label={translate("nav_command_palette")}>
        <div className="command-search">
          <Icon name="search" size={16} />
          <input
            ref={field}
            type="text"
            value={search}
            placeholder={translate("topbar_search")}
            aria-label={translate("topbar_search")}
            spellCheck={false}
            autoComplete="off"
            onChange={(e) => onSearchChange(e.target.value)}
            onKeyDown={(e) => {
              if (e.key !== "Enter") return;
              const first = passing[0];
              if (!first) return;
              e.preventDefault();
              onRun(first);
            }}
          />
          <button type="button" title="Close" aria-label="Close" onClick={onClose}>
            <Icon name="x" size={16} />
          </button>
        </div>
        <div className="command-list">
          {passing.length === 0 ? (
            <div className="command-empty">{translate("command_no_results")}</div>
          ) : (
            passing.map((entry) => (
              <button
                key={entry.id}
                type="button"
                className="command-item"
                data-entry-id={entry.id}
                onClick={() => onRun(entry)}
              >
                <span className="command-item-icon">
                  <Icon name={entry.icon} size={15} />
                </span>
                <span className="command-item-label">{entry.label}</span>
              </button>
            ))
          )}
        </div>
      </div>
    </div>
  );
}
