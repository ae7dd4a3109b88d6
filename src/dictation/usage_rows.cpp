// A dictation's rows on the runtime: the write with the runtime lock released, the retry on the
// runtime's timers and the announcements of what it wrote.
#include "dictation/usage_rows.h"

#include <chrono>
#include <exception>

#include "base/logging.h"
#include "storage/usage_store.h"

namespace tavrin {

RecordResult record_usage_row(AppHandle& app, const std::shared_ptr<Database>& db, UsageRow row, bool with_stats) {
  RecordResult result;
  bool retry = false;
  {
    auto conn = db->lock();
    RefusalWatch watch(*conn);
    SaveReport report = save_usage_rows(*conn, std::move(row));
    result.saved = std::move(report.status);
    result.kept = std::move(report.kept);
    result.kept_fault = report.kept_fault;
    retry = report.pending > 0;
    if (!retry) conn->memory().retry_attempts = 0;
    // A file held by another program that took no row would keep the statistics waiting too,
    // for a second busy timeout; with nothing written they have not changed.
    const bool held = watch.held_elsewhere() && report.written == 0;
    if (with_stats && !held) {
      auto stats = load_usage_stats(*conn, app.clock());
      if (stats) {
        result.stats = std::move(stats.value());
      } else {
        log_warn(kStorageLogTarget, "Failed to load usage stats: {}", stats.error().display());
      }
    }
  }
  if (retry) schedule_unsaved_retry(app, db);
  return result;
}

void schedule_unsaved_retry(AppHandle& app, const std::shared_ptr<Database>& db) {
  std::chrono::milliseconds delay;
  {
    auto conn = db->lock();
    StoreMemory& memory = conn->memory();
    if (memory.retry_scheduled || memory.pending.empty()) return;
    memory.retry_scheduled = true;
    delay = unsaved_retry_delay(memory.retry_attempts);
  }
  AppHandle* app_ptr = &app;
  std::shared_ptr<Database> held = db;
  app.timers().schedule(delay, [app_ptr, held] {
    app_ptr->tasks().spawn([app_ptr, held] {
      bool done = false;
      bool wrote = false;
      std::optional<UsageStats> stats;
      {
        auto conn = held->lock();
        StoreMemory& memory = conn->memory();
        memory.retry_scheduled = false;
        SaveReport report = save_usage_rows(*conn, std::nullopt);
        done = report.pending == 0;
        wrote = report.written > 0;
        if (done) {
          memory.retry_attempts = 0;
          if (!wrote) return;  // a later row's save wrote them already
          if (auto loaded = load_usage_stats(*conn, app_ptr->clock())) stats = std::move(loaded.value());
        } else {
          ++memory.retry_attempts;
        }
      }
      if (!done) {
        schedule_unsaved_retry(*app_ptr, held);
        return;
      }
      if (Status sent = app_ptr->emit("transcript-history-updated", nullptr); !sent) {
        log_warn(kStorageLogTarget, "Failed to emit transcript-history-updated: {}", sent.error().display());
      }
      if (Status sent = stats ? emit_stats_updated(*app_ptr, *stats) : Status(); !sent) {
        log_warn(kStorageLogTarget, "Failed to emit stats-updated: {}", sent.error().display());
      }
    });
  });
}

Status emit_stats_updated(AppHandle& app, const UsageStats& stats) {
  try {
    return app.emit("stats-updated", to_json(stats));
  } catch (const std::exception& e) {
    return AppError::other(e.what());
  }
}

}  // namespace tavrin
