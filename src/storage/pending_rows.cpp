// Dictation rows on their way to the database: transactions, the pending queue, the recovery
// file and the retry.
#include "storage/pending_rows.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "base/json.h"
#include "base/logging.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr std::chrono::milliseconds kFirstRetry{1000};
constexpr std::chrono::milliseconds kLongestRetry{60000};

Status insert_rows(Database& db, const UsageRow& row) {
  auto usage = Statement::prepare(db,
                                  "INSERT INTO usage_events (id, event_type, word_count, duration_ms, app_name, created_at)\n"
                                  "VALUES (?1, ?2, ?3, ?4, ?5, ?6)\n"
                                  "ON CONFLICT(id) DO NOTHING");
  if (!usage) return usage.take_error();
  Status bound = usage->bind_text(1, row.usage_id);
  if (bound) bound = usage->bind_text(2, row.transcription ? "transcription_done" : "error");
  if (bound) bound = usage->bind_int(3, row.transcription ? row.word_count : 0);
  if (bound) bound = usage->bind_int(4, row.transcription ? row.duration_ms : 0);
  if (bound) bound = row.transcription ? usage->bind_null(5) : usage->bind_text(5, row.text);
  if (bound) bound = usage->bind_text(6, row.created_at);
  if (!bound) return bound;
  if (Status ran = usage->run(); !ran) return ran;
  if (!row.transcription || row.history_id.empty()) return {};

  auto history = Statement::prepare(db,
                                    "INSERT INTO transcript_history (id, text, word_count, duration_ms, created_at)\n"
                                    "VALUES (?1, ?2, ?3, ?4, ?5)\n"
                                    "ON CONFLICT(id) DO NOTHING");
  if (!history) return history.take_error();
  bound = history->bind_text(1, row.history_id);
  if (bound) bound = history->bind_text(2, row.text);
  if (bound) bound = history->bind_int(3, row.word_count);
  if (bound) bound = history->bind_int(4, row.duration_ms);
  if (bound) bound = history->bind_text(5, row.created_at);
  if (!bound) return bound;
  return history->run();
}

Json to_json(const UsageRow& row) {
  Json j = Json::object();
  j["kind"] = row.transcription ? "transcription" : "error";
  j["usageId"] = row.usage_id;
  // A transcription whose history row was cleared while it waited keeps only its usage row.
  if (row.transcription) j["historyId"] = row.history_id.empty() ? Json(nullptr) : Json(row.history_id);
  j["text"] = row.text;
  j["wordCount"] = row.word_count;
  j["durationMs"] = row.duration_ms;
  j["createdAt"] = row.created_at;
  return j;
}

std::optional<UsageRow> usage_row_from_json(const Json& j) {
  if (!j.is_object()) return std::nullopt;
  auto text_of = [&j](const char* key) -> std::optional<std::string> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto int_of = [&j](const char* key) -> std::optional<int64_t> {
    auto it = j.find(key);
    if (it == j.end() || !it->is_number_integer()) return std::nullopt;
    return it->get<int64_t>();
  };
  UsageRow row;
  auto kind = text_of("kind");
  if (!kind || (*kind != "transcription" && *kind != "error")) return std::nullopt;
  row.transcription = *kind == "transcription";
  auto usage_id = text_of("usageId");
  auto text = text_of("text");
  auto created = text_of("createdAt");
  auto words = int_of("wordCount");
  auto duration = int_of("durationMs");
  if (!usage_id || !text || !created || !words || !duration) return std::nullopt;
  row.usage_id = std::move(*usage_id);
  row.text = std::move(*text);
  row.created_at = std::move(*created);
  row.word_count = *words;
  row.duration_ms = *duration;
  if (row.transcription) {
    auto history = j.find("historyId");
    if (history == j.end() || !(history->is_string() || history->is_null())) return std::nullopt;
    if (history->is_string()) row.history_id = history->get<std::string>();
  }
  return row;
}

AppError io_error(const std::string& what, const fs::path& path, int error) {
  return to_settings_io_error(
      fmt::format("{} {}: {}", what, path.string(), os_error_text(std::error_code(error, std::generic_category()))));
}

RecoveryFault fault_of(int error) {
  switch (error) {
    case ENOSPC:
    case EDQUOT:
      return RecoveryFault::NoSpace;
    case EACCES:
    case EPERM:
    case EROFS:
      return RecoveryFault::NoPermission;
    default:
      return RecoveryFault::Other;
  }
}

// The recovery file written as write_recovery_file says; on failure `error` is the system's code.
Status write_rows_file(const fs::path& path, const std::deque<UsageRow>& rows, int& error);

// Keeps the recovery file in line with the queue. A failure is logged and remembered (the rows
// stay in memory only, and the next save or retry writes the file again); a file that holds rows
// which could not be read is never written over.
void sync_recovery_file(StoreMemory& memory) {
  if (memory.recovery_file.empty()) return;
  if (memory.pending.empty()) {
    memory.recovery_failure.reset();
    if (memory.recovery_file_blocked) return;
    std::error_code ec;
    if (!fs::remove(memory.recovery_file, ec) && ec) {
      log_error(kStorageLogTarget, "Could not remove {}: {}", memory.recovery_file.string(), os_error_text(ec));
    }
    return;
  }
  int error = 0;
  Status written = memory.recovery_file_blocked
                       ? Status(AppError::settings_io(fmt::format(
                             "{} holds rows that could not be read and could not be set aside",
                             memory.recovery_file.string())))
                       : write_rows_file(memory.recovery_file, memory.pending, error);
  if (!written) {
    log_error(kStorageLogTarget, "Could not keep {} unsaved row(s) in {}: {}", memory.pending.size(),
              memory.recovery_file.string(), written.error().display());
    memory.recovery_failure = written.error();
    memory.recovery_fault = memory.recovery_file_blocked ? RecoveryFault::NotSetAside : fault_of(error);
    return;
  }
  if (memory.recovery_failure) {
    log_info(kStorageLogTarget, "Kept {} unsaved row(s) in {}", memory.pending.size(), memory.recovery_file.string());
  }
  memory.recovery_failure.reset();
}

// Renames `file` to the first free name of "<file>.unreadable", "<file>.unreadable-2", ...; a
// copy set aside before is never replaced.
Result<fs::path> set_aside(const fs::path& file) {
  int error = 0;
  for (int n = 1; n <= 1000; ++n) {
    fs::path aside = file;
    aside += n == 1 ? std::string(".unreadable") : fmt::format(".unreadable-{}", n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return aside;
    error = errno;
    if (error == EINVAL) {  // a file system without the flag: a new link cannot replace either
      if (::link(file.c_str(), aside.c_str()) == 0) {
        if (::unlink(file.c_str()) == 0) return aside;
        error = errno;
        (void)::unlink(aside.c_str());
        break;
      }
      error = errno;
    }
    if (error != EEXIST) break;
  }
  return io_error("Could not set aside", file, error);
}

}  // namespace

UsageRow make_transcription_row(std::string_view text, int64_t word_count, int64_t duration_ms, const Clock& clock) {
  UsageRow row;
  row.transcription = true;
  row.usage_id = new_row_id();
  row.created_at = now_utc_timestamp(clock);
  row.history_id = new_row_id();
  row.text = std::string(text);
  row.word_count = word_count;
  row.duration_ms = duration_ms;
  return row;
}

UsageRow make_error_row(std::string_view message, const Clock& clock) {
  UsageRow row;
  row.usage_id = new_row_id();
  row.created_at = now_utc_timestamp(clock);
  row.text = std::string(message);
  return row;
}

Status write_usage_row(Database& db, const UsageRow& row) {
  if (Status begun = execute(db, "BEGIN IMMEDIATE"); !begun) return begun;
  if (Status inserted = insert_rows(db, row); !inserted) {
    (void)roll_back_if_open(db, "a failed write");
    return inserted;
  }
  if (Status committed = execute(db, "COMMIT"); !committed) {
    // A COMMIT that failed leaves the transaction open (busy) or already undone (full disk).
    (void)roll_back_if_open(db, "a failed write");
    return committed;
  }
  return {};
}

SaveReport save_usage_rows(Database& db, std::optional<UsageRow> row) {
  StoreMemory& memory = db.memory();
  SaveReport report;
  const size_t pending_before = memory.pending.size();
  if (row) memory.pending.push_back(std::move(*row));
  while (!memory.pending.empty()) {
    Status written = write_usage_row(db, memory.pending.front());
    if (!written) {
      report.status = std::move(written);
      break;
    }
    memory.pending.pop_front();
    ++report.written;
  }
  report.pending = memory.pending.size();
  if (!report.status.ok()) {
    log_error(kStorageLogTarget, "Failed to save a transcript or usage row: {} ({} row(s) kept to be written later)",
              report.status.error().display(), report.pending);
    memory.write_failure = report.status.error();
  } else {
    memory.write_failure.reset();
  }
  if (report.written > 0 && pending_before > 0) {
    log_info(kStorageLogTarget, "Saved {} row(s) that could not be written before", report.written);
  }
  // A recovery file that could not be written before is tried again with every save.
  if (report.written > 0 || report.pending != pending_before || memory.recovery_failure) sync_recovery_file(memory);
  if (report.pending > 0 && memory.recovery_failure) {
    report.kept = *memory.recovery_failure;
    report.kept_fault = memory.recovery_fault;
  }
  return report;
}

std::optional<std::string> forget_transcripts(StoreMemory& memory, std::optional<std::string_view> history_id) {
  std::optional<std::string> text;
  bool changed = false;
  for (UsageRow& row : memory.pending) {
    if (!row.transcription || row.history_id.empty()) continue;
    if (history_id && row.history_id != *history_id) continue;
    if (!text) text = row.text;
    // The usage row stays: the statistics keep the dictation, the history forgets it.
    row.history_id.clear();
    row.text.clear();
    changed = true;
  }
  std::error_code ec;
  // The file is rewritten from the queue even when the queue did not change: it may still hold
  // rows written since (a removal or rewrite that failed).
  if (!changed && !fs::exists(memory.recovery_file, ec)) return text;
  sync_recovery_file(memory);
  if (memory.recovery_failure && !memory.recovery_file_blocked) {
    // A file that still holds the forgotten text would bring it back at the next start.
    if (!fs::remove(memory.recovery_file, ec) && ec) {
      log_error(kStorageLogTarget, "Could not remove {}: {}", memory.recovery_file.string(), os_error_text(ec));
    }
  }
  return text;
}

namespace {

Status write_rows_file(const fs::path& path, const std::deque<UsageRow>& rows, int& error) {
  Json list = Json::array();
  for (const auto& row : rows) list.push_back(to_json(row));
  Json doc = Json::object();
  doc["rows"] = std::move(list);
  const std::string text = to_json_text(doc);

  fs::path temp = path;
  temp += ".tmp";
  auto failed = [&error](const char* what, const fs::path& file, int code) {
    error = code;
    return io_error(what, file, code);
  };
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return failed("Could not create", temp, errno);
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : ENOSPC;
      ::close(fd);
      ::unlink(temp.c_str());
      return failed("Could not write", temp, code);
    }
    done += static_cast<size_t>(n);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return failed("Could not sync", temp, code);
  }
  if (::close(fd) != 0 && errno != EINTR) {
    const int code = errno;
    ::unlink(temp.c_str());
    return failed("Could not close", temp, code);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    const int code = errno;
    ::unlink(temp.c_str());
    return failed("Could not rename to", path, code);
  }
  // The rename itself lasts once the folder is synced.
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    (void)::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Status write_recovery_file(const fs::path& path, const std::deque<UsageRow>& rows) {
  int ignored = 0;
  return write_rows_file(path, rows, ignored);
}

Result<std::vector<UsageRow>> read_recovery_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return io_error("Could not open", path, errno);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return io_error("Could not read", path, errno);
  Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("rows") || !doc["rows"].is_array()) {
    return AppError::settings_parse(fmt::format("{} is not a list of unsaved rows", path.string()));
  }
  std::vector<UsageRow> rows;
  for (const auto& item : doc["rows"]) {
    auto row = usage_row_from_json(item);
    if (!row) return AppError::settings_parse(fmt::format("{} holds a row that cannot be read", path.string()));
    rows.push_back(std::move(*row));
  }
  return rows;
}

void recover_unsaved_rows(Database& db) {
  StoreMemory& memory = db.memory();
  if (memory.recovery_file.empty()) return;
  std::error_code ec;
  if (!fs::exists(memory.recovery_file, ec)) return;
  auto rows = read_recovery_file(memory.recovery_file);
  if (!rows) {
    auto aside = set_aside(memory.recovery_file);
    if (aside) {
      log_error(kStorageLogTarget, "Unsaved rows could not be read: {}; the file was kept as {}", rows.error().display(),
                aside->string());
    } else {
      memory.recovery_file_blocked = true;
      log_error(kStorageLogTarget,
                "Unsaved rows could not be read: {}; the file could not be set aside ({}) and stays as {}, and rows "
                "this run cannot write are kept in memory only",
                rows.error().display(), aside.error().display(), memory.recovery_file.string());
    }
    return;
  }
  log_info(kStorageLogTarget, "Found {} row(s) a former run could not save", rows->size());
  // Rows already pending (none at start-up) stay after the older ones.
  for (auto it = rows->rbegin(); it != rows->rend(); ++it) memory.pending.push_front(std::move(*it));
  SaveReport report = save_usage_rows(db, std::nullopt);
  if (report.pending == 0) sync_recovery_file(memory);
}

std::optional<UnkeptRows> keep_unsaved_rows_for_next_start(Database& db) {
  StoreMemory& memory = db.memory();
  if (memory.pending.empty() || memory.recovery_file.empty()) return std::nullopt;
  if (auto stored = read_recovery_file(memory.recovery_file); !memory.recovery_file_blocked && stored &&
                                                              std::equal(stored->begin(), stored->end(),
                                                                         memory.pending.begin(), memory.pending.end())) {
    return std::nullopt;
  }
  sync_recovery_file(memory);
  if (!memory.recovery_failure) return std::nullopt;
  // Nowhere to keep them: one last write to the database before they are lost.
  SaveReport report = save_usage_rows(db, std::nullopt);
  if (report.pending == 0 || !memory.recovery_failure) return std::nullopt;

  // A file from an earlier write may still hold some of them.
  std::set<std::string> in_file;
  if (auto stored = read_recovery_file(memory.recovery_file); stored && !memory.recovery_file_blocked) {
    for (const auto& row : *stored) in_file.insert(row.usage_id);
  }
  UnkeptRows unkept;
  unkept.refused = memory.write_failure ? memory.write_failure->display() : std::string("unknown error");
  unkept.unkept = memory.recovery_failure->display();
  for (const auto& row : memory.pending) {
    if (in_file.count(row.usage_id) != 0) continue;
    ++unkept.rows;
    if (row.transcription && !row.history_id.empty()) ++unkept.dictations;
  }
  if (unkept.rows == 0) return std::nullopt;
  return unkept;
}

std::chrono::milliseconds unsaved_retry_delay(unsigned attempt) {
  std::chrono::milliseconds delay = kFirstRetry;
  for (unsigned i = 0; i < attempt && delay < kLongestRetry; ++i) delay *= 2;
  return std::min(delay, kLongestRetry);
}

}  // namespace tavrin
