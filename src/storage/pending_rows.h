#pragma once
// The usage and history rows of dictations on their way to the database: each written in its
// own transaction; when a write fails, kept in order in memory and in a recovery file beside
// the database, and written later (before every later row, and by retries whose waits back off)
// with their original ids and times.

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

inline constexpr const char* kStorageLogTarget = "tavrin_lib::storage";

// A finished transcription's rows (new ids, one timestamp for both).
UsageRow make_transcription_row(std::string_view text, int64_t word_count, int64_t duration_ms, const Clock& clock);
// A recorded failure's row; `message` is an error text or a code such as "microphone_silence".
UsageRow make_error_row(std::string_view message, const Clock& clock);

// Writes one row in its own transaction: both rows of a transcription or neither. Rows whose
// ids are already there are left alone, so writing a row twice stores it once. COMMIT and
// ROLLBACK are checked.
Status write_usage_row(Database& db, const UsageRow& row);

struct SaveReport {
  Status status;       // the first failure, if any
  Status kept;         // why the rows still waiting are not in the recovery file either, if so
  RecoveryFault kept_fault = RecoveryFault::Other;  // what that failure comes from
  size_t written = 0;  // rows written by this save, pending ones included
  size_t pending = 0;  // rows still waiting afterwards
};

// With the connection's lock held: the pending rows in their order, then `row`. The first
// failure stops the save; that row and every row after it stay pending (`row` included), the
// failure is logged at ERROR with SQLite's text, and the recovery file is rewritten (removed
// once nothing is pending; written again by every save while an earlier write of it failed).
SaveReport save_usage_rows(Database& db, std::optional<UsageRow> row);

// With the connection's lock held, once the history rows are deleted: the rows still waiting
// forget their history row (the one of `history_id`, or all of them) and keep their usage row,
// and the recovery file follows at once; a file that could not be rewritten is removed rather
// than left to bring the text back. Returns the text of the first row forgotten, if any.
std::optional<std::string> forget_transcripts(StoreMemory& memory, std::optional<std::string_view> history_id);

// The recovery file: written to a temporary file, synced, then renamed over the old one.
Status write_recovery_file(const std::filesystem::path& path, const std::deque<UsageRow>& rows);
Result<std::vector<UsageRow>> read_recovery_file(const std::filesystem::path& path);

// Start-up, before anything else writes rows: the rows a former run could not write become
// pending and are written now when the database takes them. A recovery file that cannot be
// read is renamed aside to a name of its own (".unreadable", ".unreadable-2", ...) and logged,
// never overwritten; when it cannot be renamed it stays where it is and this run keeps its
// unsaved rows in memory only.
void recover_unsaved_rows(Database& db);

// Rows that are neither in the database nor in the recovery file, and why.
struct UnkeptRows {
  size_t rows = 0;        // every such row
  size_t dictations = 0;  // of them, transcriptions that still have their history row
  std::string refused;    // the database's failure
  std::string unkept;     // the recovery file's
};

// At exit: the pending rows are written to the recovery file once more (a no-op when there are
// none or when the file already holds them); when the file cannot take them, the database is
// tried once more. Returns the rows left in neither, if any.
std::optional<UnkeptRows> keep_unsaved_rows_for_next_start(Database& db);

// The wait before retry number `attempt` (0 first): 1 s, doubling, at most 60 s.
std::chrono::milliseconds unsaved_retry_delay(unsigned attempt);

}  // namespace tavrin
