#pragma once
// Usage events (one row per finished transcription and per recorded failure) and the
// statistics computed from them.

#include <cstdint>
#include <string_view>

#include "base/clock.h"
#include "base/error.h"
#include "base/json.h"
#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

// Writes the usage row of a finished transcription and its history row, both with one
// timestamp, in one transaction: both rows or neither. The caller holds the connection's lock;
// a dictation's row goes through save_usage_rows (pending_rows.h), which keeps a row that fails.
Status record_transcription(Database& db, std::string_view text, int64_t word_count, int64_t duration_ms,
                            const Clock& clock);

// Writes the usage row of a recorded failure; `message` is an error text or a code such as
// "microphone_no_samples". The caller holds the connection's lock.
Status record_error_event(Database& db, std::string_view message, const Clock& clock);

// Totals (0 when their query itself fails), the ten newest errors and the words per UTC day
// for the day of `clock` and the six days before. Fails when a list statement cannot be
// prepared, and at the first statement the file refuses (busy, locked, I/O error...), so a
// locked file costs one busy wait. The caller holds the connection's lock.
Result<UsageStats> load_usage_stats(Database& db, const Clock& clock);

Json to_json(const UsageStats& stats);
Json to_json(const RecentError& error);
Json to_json(const WordsPerDay& day);

}  // namespace tavrin
