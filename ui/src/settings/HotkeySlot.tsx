// Where the dictation tab shows the shortcut recorder.
import { hotkeyKeyCaps } from "./keycaps";

export function HotkeySlot({ value }: { value: string; onChange: (text: string) => void }) {
  return (
    <div className="hotkey-slot">
      {hotkeyKeyCaps(value).map((cap, i) => (
        <kbd className="hotkey-key" key={i}>
          {cap}
        </kbd>
      ))}
    </div>
  );
}
