// The strip above the top bar that offers a newer version, installs it and offers the restart.
import { useEffect, useRef, useState, type ReactElement } from "react";
import { rejectionMessage } from "../core/native";
import { checkForUpdate, downloadAndInstallUpdate, relaunch } from "../core/framework";
import { useTranslate, withVersion } from "../core/language";
import { useWhileShown } from "../core/nativeQuery";
import type { UpdateInfo } from "../core/types";

type NoticeState =
  | { kind: "idle" }
  | { kind: "available"; update: UpdateInfo }
  | { kind: "downloading"; update: UpdateInfo }
  | { kind: "ready" }
  | { kind: "error"; message: string };

export function UpdateBanner() {
  const translate = useTranslate();
  const [state, setState] = useState<NoticeState>({ kind: "idle" });
  const whileShown = useWhileShown();
  const checked = useRef(false);

  useEffect(() => {
    // One check for the life of the notice, however often the effect runs.
    if (!checked.current) {
      checked.current = true;
      const answer = checkForUpdate();
      answer.catch((e: unknown) => console.warn("Update check failed", e));
      whileShown(answer).then(
        (update) => {
          if (update) setState({ kind: "available", update });
        },
        () => undefined,
      );
    }
  }, [whileShown]);

  const install = (update: UpdateInfo) => {
    setState({ kind: "downloading", update });
    whileShown(downloadAndInstallUpdate()).then(
      () => setState({ kind: "ready" }),
      (e: unknown) => setState({ kind: "error", message: rejectionMessage(e) }),
    );
  };

  if (state.kind === "idle") return null;

  let title: string;
  let copy: string;
  let button: ReactElement | null = null;
  switch (state.kind) {
    case "available": {
      const { update } = state;
      title = translate("update_available_title");
      copy = withVersion(translate("update_available_copy"), update.version);
      button = (
        <button type="button" className="btn btn-primary" onClick={() => install(update)}>
          {translate("update_install")}
        </button>
      );
      break;
    }
    case "downloading":
      title = translate("update_downloading_title");
      copy = translate("update_downloading_copy");
      break;
    case "ready":
      title = translate("update_ready_title");
      copy = translate("update_ready_copy");
      button = (
        <button
          type="button"
          className="btn btn-primary"
          onClick={() => {
            void relaunch().catch(() => undefined);
          }}
        >
          {translate("update_restart")}
        </button>
      );
      break;
    case "error":
      title = translate("update_error_title");
      copy = state.message;
      button = (
        <button type="button" className="btn btn-ghost" onClick={() => setState({ kind: "idle" })}>
          {translate("update_dismiss")}
        </button>
      );
      break;
  }

  return (
    <div className={`update-notice update-notice--${state.kind}`} role="status">
      <div className="update-notice-text">
        <div className="update-notice-title">{title}</div>
        <div className="update-notice-copy">{copy}</div>
      </div>
      {button}
    </div>
  );
}
