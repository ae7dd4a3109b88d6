// The control that shows the global shortcut as key caps and records the next combination pressed.
import { useRef, useState } from "react";
import { hotkeyKeyCaps, isApplePlatform, isWindowsPlatform, type PlatformKind } from "./keycaps";
import { recordKeyPress } from "./hotkeyRecording";

const THIS_PLATFORM: PlatformKind = { apple: isApplePlatform, windows: isWindowsPlatform };

export interface HotkeyRecorderProps {
  /** The shortcut text to show; the empty text shows no key cap. */
  value: string;
  /** Receives the new shortcut text once per recorded combination; not called on cancel. */
  onChange: (shortcut: string) => void;
  /** Extra classes (the onboarding wizard spreads the content across a wider box). */
  className?: string;
  platform?: PlatformKind;
}

export function HotkeyRecorder({ value, onChange, className, platform = THIS_PLATFORM }: HotkeyRecorderProps) {
  const [recording, setRecording] = useState(false);
  const box = useRef<HTMLDivElement>(null);

  const finish = () => {
    setRecording(false);
    box.current?.blur();
  };

  const classes = ["hotkey-recorder", recording ? "recording" : "", className ?? ""].filter(Boolean).join(" ");
  return (
    <div
      ref={box}
      className={classes}
      role="button"
      tabIndex={0}
      title="Click then press a key combination"
      aria-label="Click then press a key combination"
      onClick={() => {
        setRecording(true);
        box.current?.focus();
      }}
      onKeyDown={(e) => {
        // Every key belongs to the recorder while it has the focus: nothing else on the page sees it.
        e.preventDefault();
        e.stopPropagation();
        const outcome = recordKeyPress(e, platform);
        if (outcome.kind === "cancel") {
          finish();
        } else if (outcome.kind === "commit") {
          onChange(outcome.shortcut);
          finish();
        }
      }}
      onBlur={() => setRecording(false)}
    >
      {recording ? (
        <span className="hotkey-recorder-hint">Press keys...</span>
      ) : (
        <span className="hotkey-keys">
          {hotkeyKeyCaps(value, platform.apple).map((label, i) => (
            <kbd key={i} className="hotkey-key">
              {label}
            </kbd>
          ))}
        </span>
      )}
      <span className="hotkey-recorder-help">{recording ? "Esc to cancel" : "Click to change"}</span>
    </div>
  );
}
