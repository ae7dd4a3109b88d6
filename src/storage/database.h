#pragma once
// The data folder, the one SQLite connection with its schema, the fixed-width UTC timestamps and
// the row ids of the data store, and a small prepared-statement helper that every store uses.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/clock.h"
#include "app/utf8.h"
#include "app/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tavrin {

// The one connection of the process. Not thread-safe on its own: after start-up every use
// happens with the AppRuntime lock held.
class Database {
 public:
  explicit Database(sqlite3* handle) : handle_(handle) {}
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  sqlite3* handle() { return handle_; }

  // The database error for the connection's last failure, with the given result code.
  AppError last_error(int code);

 private:
  sqlite3* handle_;
};

// The folder that holds "tavrin.db", "config.toml", "logs" and "models":
// $XDG_DATA_HOME/Tavrin (when it is an absolute path), else $HOME/.local/share/Tavrin, else "./Tavrin". Creates nothing.
std::filesystem::path app_data_dir();
// The folder that the data folder lives in (the same rules without the last component).
std::filesystem::path app_data_base_dir();

// Moves the former product's folder "Corvantel" and its database "corvantel.db" to the current
// names when the current ones do not exist yet. Problems go to standard error; never fails.
void migrate_legacy_data();

// Creates the parent folder, opens the file (read-write, create, URI names, no connection
// mutex), turns on extended result codes, sets a 5000 ms busy timeout, creates the five tables
// and tries the `aliases` column migration. ":memory:" gives an in-memory database.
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

// Prepares, binds texts in order and runs a statement once.
Status execute(Database& db, std::string_view sql, std::initializer_list<std::string_view> texts = {});

}  // namespace tavrin
