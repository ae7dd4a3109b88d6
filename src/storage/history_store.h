#pragma once
// The transcript history: one row of `transcript_history` per accepted transcript. Rows are
// written by record_transcription (usage_store.h).

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "records/records.h"
#include "storage/database.h"

namespace tavrin {

// The ten newest transcripts, newest first. Unreadable rows are skipped (the limit applies in
// the database); fails when the statement cannot be prepared or bound or a step fails.
Result<std::vector<RecentTranscript>> load_recent_transcripts(Database& db);

// The text of one row, nullopt when there is no such row.
Result<std::optional<std::string>> transcript_text(Database& db, std::string_view id);

// Deletes one row by id; an id that matches no row is not an error.
Status delete_transcript(Database& db, std::string_view id);

// Deletes every row of the history (the usage statistics stay).
Status clear_transcripts(Database& db);

Json to_json(const RecentTranscript& transcript);

}  // namespace tavrin
