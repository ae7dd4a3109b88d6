// The dimmed layer under a page's dialog: a click that starts and ends on it closes the dialog.
import { useRef, type ReactNode } from "react";

export function ModalBackdrop({
  onClose,
  className = "modal-overlay",
  children,
}: {
  onClose: () => void;
  className?: string;
  children: ReactNode;
}) {
  const pressedOnBackdrop = useRef(false);
  return (
    <div
      className={className}
      data-testid="modal-backdrop"
      onMouseDown={(e) => {
        pressedOnBackdrop.current = e.target === e.currentTarget;
      }}
      onClick={(e) => {
        if (e.target === e.currentTarget && pressedOnBackdrop.current) onClose();
        pressedOnBackdrop.current = false;
      }}
    >
      {children}
    </div>
  );
}
