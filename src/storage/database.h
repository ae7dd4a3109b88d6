#pragma once
// The data folder, the one SQLite connection with its schema, the fixed-width UTC timestamps and
// the row ids of the data store, and a small prepared-statement helper that every store uses.

#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "base/utf8.h"
#include "records/records.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin {

// The usage row of a finished transcription (with its history row) or of a recorded failure.
// Its ids and time are fixed when it is made, so a row written late keeps them.
struct UsageRow {
  bool transcription = false;  // a finished transcription; otherwise a recorded failure
  std::string usage_id;
  std::string history_id;  // transcriptions only
  std::string text;        // the transcript, or the failure's message
  int64_t word_count = 0;
  int64_t duration_ms = 0;
  std::string created_at;
  bool operator==(const UsageRow&) const = default;
};

// What kept the recovery file from holding the rows: a full disk, a write the system does not
// permit, a file of rows that could not be read and could not be set aside (never written over),
// or any other failure.
enum class RecoveryFault { NoSpace, NoPermission, NotSetAside, Other };

// What the connection keeps beside its handle, used with its lock held: the rows whose write
// failed (oldest first), the file they are kept in between runs and why they are in neither,
// the retry's back-off, and the last dictionary and snippets read successfully in this run.
struct StoreMemory {
  std::deque<UsageRow> pending;
  std::filesystem::path recovery_file;  // empty for an in-memory database
  std::optional<AppError> write_failure;     // why the pending rows are not in the database
  std::optional<AppError> recovery_failure;  // why the recovery file does not hold them
  RecoveryFault recovery_fault = RecoveryFault::Other;  // what that failure comes from
  bool recovery_file_blocked = false;        // it holds rows that could not be read: never written over
  bool retry_scheduled = false;
  unsigned retry_attempts = 0;
  std::optional<std::vector<DictionaryEntry>> dictionary;
  std::optional<std::vector<Snippet>> snippets;
};

// The one connection of the process, with its own lock. The program's statements run with that
// lock held and the AppRuntime lock released, so a wait on a file another program holds locked
// never stops the runtime. Start-up uses the connection before any other thread can.
class Database {
 public:
  explicit Database(sqlite3* handle) : handle_(handle) {}
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() { return handle_; }

  // The database error for the connection's last failure, with the given result code.
  AppError last_error(int code);

  // How many failures so far were the file refusing the work (busy, locked, I/O error, full,
  // damaged...) rather than one statement's own fault (see RefusalWatch).
  uint64_t refusals() const { return refusals_; }
  // The extended result code of the latest of them.
  int last_refusal() const { return last_refusal_; }
  // The database error of the latest of them, in SQLite's words for that code.
  AppError last_refusal_error() const;
  static bool is_file_refusal(int extended_code);

  // Holds the connection's lock. Never taken with the runtime lock held (checked).
  class Lock {
   public:
    explicit Lock(Database& db);
    Database& operator*() { return *db_; }
    Database* operator->() { return db_; }

   private:
    std::unique_lock<std::mutex> lock_;
    Database* db_;
  };
  Lock lock() { return Lock(*this); }

  StoreMemory& memory() { return memory_; }

 private:
  sqlite3* handle_;
  uint64_t refusals_ = 0;
  int last_refusal_ = 0;
  std::mutex mutex_;
  StoreMemory memory_;
};

// Watches an operation of several statements. Once the file has refused one of them, the next
// would meet the same refusal after a busy wait of its own, so the operation stops there and
// returns that error: a file another program holds locked costs one wait per operation.
class RefusalWatch {
 public:
  explicit RefusalWatch(const Database& db) : db_(&db), start_(db.refusals()) {}
  bool refused() const { return db_->refusals() != start_; }
  // Refused because another connection holds the file (busy or locked): the next statement
  // would wait out the busy timeout again.
  bool held_elsewhere() const;

 private:
  const Database* db_;
  uint64_t start_;
};

// The fixed stamp of our database files.
inline constexpr int32_t kApplicationId = 0x54617672;  // "Tavr"
inline constexpr int32_t kSchemaVersion = 1;

// The folder that holds "tavrin.db", "config.toml", "logs" and "models":
// $XDG_DATA_HOME/Tavrin (when it is an absolute path), else $HOME/.local/share/Tavrin, else "./Tavrin". Creates nothing.
std::filesystem::path app_data_dir();
// The folder that the data folder lives in (the same rules without the last component).
std::filesystem::path app_data_base_dir();

// Moves the former product's folder "Corvantel" and its database "corvantel.db" to the current
// names when the current ones do not exist yet. Problems go to standard error; never fails.
void migrate_legacy_data();

// Creates the parent folder, opens the file (read-write, create, URI names, no connection
// mutex), turns on extended result codes and sets a 5000 ms busy timeout. Then makes sure the
// file is ours before anything is written: a new or empty file, a file stamped with our
// application id, or an unstamped file whose tables are all ours with their columns (made
// before the stamp existed). Any other file, or one of a newer schema version, is refused with
// an error naming it and is left as it was, with the journal, WAL and shared-memory files beside
// it: the check reads the file opened immutable, or, when a journal or WAL lies beside it, a copy
// of them recovered in a temporary folder (a full one is said to be so, by name). A file of ours
// is then recovered by the connection. Before the check, the copies that an earlier start killed
// during its own check left in the temporary folder are removed (our name, our user, their
// process gone).
// Ours: the five tables are created, the `aliases` column added where it is missing and the
// stamp written, in one transaction. The connection knows its recovery file
// (recovery_file_for). ":memory:" gives an in-memory database.
Result<std::shared_ptr<Database>> open_database(const std::filesystem::path& path);

// "YYYY-MM-DDTHH:MM:SSZ" (UTC, whole seconds, truncated) for milliseconds since 1970.
std::string format_utc_timestamp(uint64_t ms_since_epoch);
// The current time of `clock` in that form.
std::string now_utc_timestamp(const Clock& clock);

// A new version-4 UUID, lower-case hyphenated.
std::string new_row_id();

// One statement, prepared for one call, bound by position (1-based) and stepped.
class Statement {
 public:
  static Result<Statement> prepare(Database& db, std::string_view sql);
  Statement(Statement&& other) noexcept;
  Statement& operator=(Statement&& other) noexcept;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement();

  Status bind_text(int index, std::string_view text);
  Status bind_int(int index, int64_t value);
  Status bind_null(int index);

  // True when a row is available, false when the statement is done.
  Result<bool> step();
  // Steps once and expects no failure (a row, if any, is ignored).
  Status run();

  // Column readers for the current row: nullopt when the value is not of that type (a text
  // must be stored as valid UTF-8 text, an integer as an integer).
  std::optional<std::string> text(int column);
  std::optional<int64_t> integer(int column);

 private:
  Statement(Database& db, sqlite3_stmt* stmt) : db_(&db), stmt_(stmt) {}
  Database* db_;
  sqlite3_stmt* stmt_;
};

// The file beside the database that keeps the rows a run could not write.
std::filesystem::path recovery_file_for(const std::filesystem::path& database);

// Prepares, binds texts in order and runs a statement once.
Status execute(Database& db, std::string_view sql, std::initializer_list<std::string_view> texts = {});

// After a failed write: undoes the transaction (or, with `savepoint`, that savepoint inside the
// caller's transaction) when it is still open. After some failures (a full disk, say) SQLite has
// already rolled the whole transaction back itself, and nothing is left to undo. A rollback that
// fails is logged at ERROR as "Could not roll back {what}: ...".
Status roll_back_if_open(Database& db, std::string_view what, std::string_view savepoint = {});

}  // namespace tavrin
