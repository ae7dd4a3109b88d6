// The insights page: total words, words per minute, total time and the words of the last days.
import { getUsageStats } from "../core/api";
import { useTranslate } from "../core/language";
import { useNativeQuery } from "../core/nativeQuery";
import type { UsageStats } from "../core/types";
import { barHeights, dayLabel, durationText, groupedNumber, wordsPerMinute } from "./insightsFormat";

export function InsightsPage() {
  const t = useTranslate();
  const { value: stats } = useNativeQuery<UsageStats | null>(getUsageStats, null, { what: "get_usage_stats" });

  return (
    <div className="page-inner insights-page">
      <h1 className="page-title">{t("insights_title")}</h1>
      <p className="page-subtitle">{t("insights_subtitle")}</p>
      {stats === null ? (
        <p className="text-muted">{t("insights_loading")}</p>
      ) : (
        <>
          <div className="insight-cards">
            <div className="insight-card">
              <div className="insight-value" data-testid="insight-words">
                {groupedNumber(stats.totalWords)}
              </div>
              <div className="insight-label">{t("insights_words")}</div>
            </div>
            <div className="insight-card">
              <div className="insight-value" data-testid="insight-wpm">
                {groupedNumber(wordsPerMinute(stats.totalWords, stats.totalDurationMs))}
              </div>
              <div className="insight-label">{t("home_wpm")}</div>
            </div>
            <div className="insight-card">
              <div className="insight-value" data-testid="insight-duration">
                {durationText(stats.totalDurationMs)}
              </div>
              <div className="insight-label">{t("insights_duration")}</div>
            </div>
          </div>
          <div className="chart-card">
            <div className="chart-title">{t("insights_words")}</div>
            <WordsChart days={stats.wordsPerDay ?? []} wordsLabel={t("insights_words")} emptyText={t("insights_loading")} />
          </div>
        </>
      )}
    </div>
  );
}

function WordsChart({
  days,
  wordsLabel,
  emptyText,
}: {
  days: UsageStats["wordsPerDay"];
  wordsLabel: string;
  emptyText: string;
}) {
  if (days.length === 0) return <p className="text-muted chart-empty">{emptyText}</p>;
  const heights = barHeights(days.map((d) => d.words));
  return (
    <div className="bar-chart">
      {days.map((day, i) => (
        <div className="bar-col" key={day.date}>
          <div className="bar-track">
            <div className="bar-fill" style={{ height: `${heights[i] ?? 0}%` }} title={`${day.words} ${wordsLabel}`} />
          </div>
          <div className="bar-label">{dayLabel(day.date)}</div>
        </div>
      ))}
    </div>
  );
}
