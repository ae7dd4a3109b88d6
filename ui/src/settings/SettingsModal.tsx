// The settings dialog (its tabs are drawn by the settings screens).
import type { SettingsTab } from "../shell/navigation";

export type { SettingsTab };

export interface SettingsModalProps {
  /** The tab the shell asks for: shown on opening and again whenever it changes. */
  initialTab: SettingsTab;
  onClose: () => void;
}

export function SettingsModal({ initialTab, onClose }: SettingsModalProps) {
  return (
    <div
      className="modal-overlay"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div className="modal settings-modal" role="dialog" aria-modal="true" data-settings-tab={initialTab} />
    </div>
  );
}
