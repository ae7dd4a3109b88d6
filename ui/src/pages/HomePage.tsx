// The home page: counters, the last ten transcripts with their detail, and the dictation panel.
import { useEffect, useMemo, useRef, useState } from "react";
import {
  deleteRecentTranscript,
  getRecentTranscripts,
  getUsageStats,
  onTranscriptHistoryCleared,
  onTranscriptHistoryUpdated,
  toggleRecording,
} from "../core/api";
import { useTranslate } from "../core/language";
import { useNativeQuery, useWhileShown } from "../core/nativeQuery";
import { useSettings } from "../core/settings";
import type { AppState, RecentTranscript, UsageStats } from "../core/types";
import { useSubscription } from "../core/useSubscription";
import { hotkeyKeyCaps } from "../settings/keycaps";
import { useConfirm } from "../shell/ConfirmDialog";
import { DEFAULT_HOTKEY, PROVISIONAL_ID, assembleList, homeFigures, type RecentListItem } from "./homeList";

const loadList = () => getRecentTranscripts().then((list) => (Array.isArray(list) ? list : []));
const LIST_RELOADS = [onTranscriptHistoryUpdated] as const;

export function HomePage({ appState }: { appState: AppState }) {
  const translate = useTranslate();
  const confirm = useConfirm();
  const { settings, refresh: refreshSettings } = useSettings();
  const whileShown = useWhileShown();
  // The page asks for the shortcut when it opens; the window's settings then follow "settings-updated".
  useEffect(() => {
    refreshSettings().catch((e: unknown) => console.error("get_settings failed", e));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);
  const list = useNativeQuery<RecentTranscript[]>(loadList, [], { what: "get_recent_transcripts", reloadOn: LIST_RELOADS });
  const stats = useNativeQuery<UsageStats | null>(getUsageStats, null, { what: "get_usage_stats" });
  const received = list.value;
  const [busy, setBusy] = useState(false);
  const [selectedId, setSelectedId] = useState<string | null>(null);
  const [dismissed, setDismissed] = useState<string | null>(null);
  const appStateRef = useRef(appState);
  appStateRef.current = appState;
  const { reload: reloadList, set: setReceived } = list;
  const { reload: reloadStats } = stats;

  // The opening loads (made by the queries), then one reload of list and counters for every new,
  // non-empty last transcript.
  const lastTranscript = appState.lastTranscript;
  const loadedFor = useRef<string | null | undefined>(undefined);
  useEffect(() => {
    const opening = loadedFor.current === undefined;
    loadedFor.current = lastTranscript;
    if (!opening && lastTranscript !== null && lastTranscript !== "") {
      reloadList();
      reloadStats();
    }
  }, [lastTranscript, reloadList, reloadStats]);

  useSubscription<void>(onTranscriptHistoryCleared, () => {
    setReceived([]);
    setSelectedId(null);
    setDismissed(appStateRef.current.lastTranscript);
  });

  const items = useMemo(
    () =>
      assembleList(received, lastTranscript, dismissed, new Date(), {
        today: translate("home_today"),
        yesterday: translate("home_yesterday"),
      }),
    [received, lastTranscript, dismissed, translate],
  );
  const selected = selectedId === null ? undefined : items.find((i) => i.id === selectedId);
  const figures = homeFigures(stats.value);
  const keyCaps = hotkeyKeyCaps(settings?.hotkey ?? DEFAULT_HOTKEY).join("+");

  const pressRecord = () => {
    if (busy) return;
    setBusy(true);
    const done = toggleRecording().then(
      () => undefined,
      (e: unknown) => console.error("toggle_recording failed", e),
    );
    void whileShown(done).then(() => setBusy(false));
  };

  const remove = async (item: RecentListItem) => {
    const ok = await whileShown(
      confirm({
        message: translate("home_recent_delete_confirm"),
        confirmLabel: translate("home_recent_delete"),
        cancelLabel: translate("dictionary_cancel"),
      }),
    );
    if (!ok) return;
    if (item.id !== PROVISIONAL_ID) {
      const deleted = deleteRecentTranscript(item.id).then(
        () => true,
        (e: unknown) => {
          console.error("delete_recent_transcript failed", e);
          return false;
        },
      );
      if (!(await whileShown(deleted))) return;
    }
    setReceived((rows) => rows.filter((t) => t.id !== item.id));
    setSelectedId((id) => (id === item.id ? null : id));
    if (item.full === appStateRef.current.lastTranscript) setDismissed(item.full);
    reloadList();
  };

  return (
    <div className="home-page">
      <section className="home-list-pane">
        <HomeStats figures={figures} />
        <RecentList
          items={items}
          selectedId={selectedId}
          onSelect={(id) => setSelectedId((current) => (current === id ? null : id))}
          onRemove={(item) => void remove(item)}
        />
      </section>
      <section className="home-detail-pane">
        {appState.status === "error" && appState.errorMessage ? <div className="error-banner">{appState.errorMessage}</div> : null}
        {selected ? (
          <DetailCard item={selected} />
        ) : (
          <DictationPanel status={appState.status} busy={busy} keyCaps={keyCaps} onRecord={pressRecord} />
        )}
      </section>
    </div>
  );
}

function HomeStats({ figures }: { figures: ReturnType<typeof homeFigures> }) {
  const translate = useTranslate();
  return (
    <div className="home-stats">
      <div className="section-label">Tavrin</div>
      <div className="home-stats-grid">
        <Stat value={figures.totalWords} label={translate("home_words")} />
        <Stat value={figures.wordsPerMinute} label={translate("home_wpm")} />
        <Stat value={figures.sessions} label={translate("home_sessions")} accent />
      </div>
    </div>
  );
}

function RecentList({
  items,
  selectedId,
  onSelect,
  onRemove,
}: {
  items: RecentListItem[];
  selectedId: string | null;
  onSelect: (id: string) => void;
  onRemove: (item: RecentListItem) => void;
}) {
  const translate = useTranslate();
  return (
    <>
      <div className="section-label home-recent-label">{translate("home_recent")}</div>
      <div className="transcript-list">
        {items.length === 0 ? (
          <div className="transcript-empty">{translate("home_no_recent")}</div>
        ) : (
          items.map((item) => (
            <div
              key={item.id}
              className={item.id === selectedId ? "transcript-item active" : "transcript-item"}
              data-item-id={item.id}
            >
              <button type="button" className="transcript-item-main" onClick={() => onSelect(item.id)}>
                <span className="transcript-preview">{item.preview}</span>
                <span className="transcript-meta">
                  <span>{item.time}</span>
                  <span>/</span>
                  <span>
                    {item.words} {translate("home_words")}
                  </span>
                </span>
              </button>
              <button
                type="button"
                className="transcript-delete-btn"
                title={translate("home_recent_delete")}
                aria-label={translate("home_recent_delete")}
                onClick={() => onRemove(item)}
              >
                <TrashIcon />
              </button>
            </div>
          ))
        )}
      </div>
    </>
  );
}

function DetailCard({ item }: { item: RecentListItem }) {
  return (
    <article className="detail-card">
      <div className="detail-head">
        <span className="detail-kicker">
          {item.date} / {item.time}
        </span>
        <span className="home-stat-value detail-words">{item.words}</span>
      </div>
      <div className="detail-text">{item.full}</div>
    </article>
  );
}

function DictationPanel({
  status,
  busy,
  keyCaps,
  onRecord,
}: {
  status: string;
  busy: boolean;
  keyCaps: string;
  onRecord: () => void;
}) {
  const translate = useTranslate();
  const recording = status === "recording";
  const transcribing = status === "transcribing";
  return (
    <div className="dictation-panel">
      <div className="dictation-panel-header">
        <div>
          <div className="dictation-title">{translate("home_dictation_title")}</div>
          <div className="dictation-copy">{translate("home_dictation_copy")}</div>
        </div>
        <button
          type="button"
          className={`record-btn${recording ? " recording" : transcribing ? " transcribing" : ""}`}
          disabled={transcribing || busy}
          onClick={onRecord}
        >
          <span className={recording || transcribing ? "record-dot pulsing" : "record-dot"} />
          {translate(recording ? "home_stop" : transcribing ? "home_processing" : "home_record")}
        </button>
      </div>
      <div className="hotkey-hint">
        <span className="hotkey-badge">{keyCaps}</span>
        <span>{translate("home_global_shortcut")}</span>
      </div>
    </div>
  );
}

function Stat({ value, label, accent }: { value: string; label: string; accent?: boolean }) {
  return (
    <div className="home-stat">
      <div className={accent ? "home-stat-value home-stat-value--accent" : "home-stat-value"}>{value}</div>
      <div className="home-stat-label">{label}</div>
    </div>
  );
}

function TrashIcon() {
  return (
    <svg
      width={15}
      height={15}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.8}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
    >
      <path d="M3 6h18" />
      <path d="M8 6V4a1 1 0 0 1 1-1h6a1 1 0 0 1 1 1v2" />
      <path d="M19 6l-1 14a1 1 0 0 1-1 1H7a1 1 0 0 1-1-1L5 6" />
      <path d="M10 11v6" />
      <path d="M14 11v6" />
    </svg>
  );
}
