#pragma once
// A dictation's usage and history rows with the program around the store: written with the
// runtime lock released, retried on the runtime's timers when the database refuses them, and
// announced to the pages with the statistics.

#include <memory>
#include <optional>

#include "base/error.h"
#include "records/records.h"
#include "runtime/state.h"
#include "storage/database.h"
#include "storage/pending_rows.h"

namespace tavrin {

struct RecordResult {
  Status saved;                     // this row's write
  std::optional<UsageStats> stats;  // when asked for and readable
  Status kept;                      // when not saved: why the recovery file does not hold it either
  RecoveryFault kept_fault = RecoveryFault::Other;  // what that failure comes from
};

// A dictation's row with the runtime lock released: takes the connection's lock, writes the
// pending rows and this one, optionally reads the statistics (not when another program holds
// the file and nothing was written: they are unchanged), and on failure makes sure a retry is
// scheduled.
RecordResult record_usage_row(AppHandle& app, const std::shared_ptr<Database>& db, UsageRow row, bool with_stats);

// Schedules the next retry of the pending rows unless one is scheduled. A retry that writes
// everything announces "transcript-history-updated" and "stats-updated"; one that fails
// schedules the next, later one.
void schedule_unsaved_retry(AppHandle& app, const std::shared_ptr<Database>& db);

// Emits "stats-updated" with the statistics; the result is only returned, never logged.
Status emit_stats_updated(AppHandle& app, const UsageStats& stats);

}  // namespace tavrin
