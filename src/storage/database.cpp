// The data folder, the SQLite connection and its schema, and the UTC timestamps.
#include "storage/database.h"

#include <dirent.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <set>
#include <system_error>
#include <vector>

#include "base/logging.h"
#include "base/thread_checks.h"

namespace tavrin {

namespace fs = std::filesystem;

namespace {

constexpr const char* kSchema[] = {
    "CREATE TABLE IF NOT EXISTS settings (\n"
    "  key TEXT PRIMARY KEY,\n"
    "  value TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS dictionary_entries (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  phrase TEXT NOT NULL,\n"
    "  replacement TEXT NOT NULL,\n"
    "  case_sensitive INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS snippets (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  cue TEXT NOT NULL,\n"
    "  aliases TEXT NOT NULL DEFAULT '[]',\n"
    "  content TEXT NOT NULL,\n"
    "  created_at TEXT NOT NULL,\n"
    "  updated_at TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS usage_events (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  event_type TEXT NOT NULL,\n"
    "  word_count INTEGER NOT NULL DEFAULT 0,\n"
    "  duration_ms INTEGER NOT NULL DEFAULT 0,\n"
    "  app_name TEXT,\n"
    "  created_at TEXT NOT NULL\n"
    ")",
    "CREATE TABLE IF NOT EXISTS transcript_history (\n"
    "  id TEXT PRIMARY KEY,\n"
    "  text TEXT NOT NULL,\n"
    "  word_count INTEGER NOT NULL DEFAULT 0,\n"
    "  duration_ms INTEGER NOT NULL DEFAULT 0,\n"
    "  created_at TEXT NOT NULL\n"
    ")",
};

constexpr const char* kAliasesMigration = "ALTER TABLE snippets ADD COLUMN aliases TEXT NOT NULL DEFAULT '[]'";

// Our tables and their columns, as the schema above declares them.
struct TableShape {
  const char* name;
  std::vector<std::string> columns;
};

const std::vector<TableShape>& our_tables() {
  static const std::vector<TableShape> tables = {
      {"settings", {"key", "value", "updated_at"}},
      {"dictionary_entries", {"id", "phrase", "replacement", "case_sensitive", "created_at", "updated_at"}},
      {"snippets", {"id", "cue", "aliases", "content", "created_at", "updated_at"}},
      {"usage_events", {"id", "event_type", "word_count", "duration_ms", "app_name", "created_at"}},
      {"transcript_history", {"id", "text", "word_count", "duration_ms", "created_at"}},
  };
  return tables;
}

const TableShape* find_table(std::string_view name) {
  for (const auto& t : our_tables()) {
    if (name == t.name) return &t;
  }
  return nullptr;
}

Result<int64_t> single_integer(Database& db, std::string_view sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.take_error();
  auto row = stmt->step();
  if (!row) return row.take_error();
  if (!*row) return database_no_rows();
  return stmt->integer(0).value_or(0);
}

Result<std::set<std::string>> table_columns(Database& db, std::string_view table) {
  auto stmt = Statement::prepare(db, "SELECT name FROM pragma_table_info(?1)");
  if (!stmt) return stmt.take_error();
  if (Status bound = stmt->bind_text(1, table); !bound) return bound.take_error();
  std::set<std::string> columns;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    if (auto name = stmt->text(0)) columns.insert(*name);
  }
  return columns;
}

// Why the file is not ours, or nothing when it is. Only reads: a refused file stays unchanged.
Result<std::optional<std::string>> foreign_reason(Database& db) {
  auto app_id = single_integer(db, "PRAGMA application_id");
  if (!app_id) return app_id.take_error();
  auto version = single_integer(db, "PRAGMA user_version");
  if (!version) return version.take_error();
  if (*app_id != 0 && *app_id != kApplicationId) {
    return std::optional<std::string>(
        fmt::format("it belongs to another application (application id {:#x})", static_cast<uint32_t>(*app_id)));
  }
  if (*version > kSchemaVersion) {
    return std::optional<std::string>(fmt::format(
        "it was written by a newer version of Tavrin (schema version {}, this version knows {})", *version,
        kSchemaVersion));
  }

  auto stmt = Statement::prepare(db, "SELECT name FROM sqlite_schema WHERE type = 'table' ORDER BY name");
  if (!stmt) return stmt.take_error();
  std::vector<std::string> tables;
  while (true) {
    auto row = stmt->step();
    if (!row) return row.take_error();
    if (!*row) break;
    auto name = stmt->text(0);
    if (!name) return std::optional<std::string>(std::string("it holds a table whose name is not UTF-8"));
    if (!name->starts_with("sqlite_")) tables.push_back(std::move(*name));
  }
  for (const auto& name : tables) {
    const TableShape* ours = find_table(name);
    if (ours == nullptr) {
      // A stamped file is ours whatever else it holds; an unstamped one must hold only our tables.
      if (*app_id == kApplicationId) continue;
      return std::optional<std::string>(fmt::format("it holds the table {} of another program", name));
    }
    auto columns = table_columns(db, name);
    if (!columns) return columns.take_error();
    std::set<std::string> expected(ours->columns.begin(), ours->columns.end());
    std::set<std::string> without_aliases = expected;
    if (name == "snippets") without_aliases.erase("aliases");  // made before the aliases column
    if (*columns != expected && *columns != without_aliases) {
      std::vector<std::string> found(columns->begin(), columns->end());
      return std::optional<std::string>(
          fmt::format("its table {} has other columns ({})", name, fmt::join(found, ", ")));
    }
  }
  return std::optional<std::string>();
}

bool stamped(Database& db) {
  auto app_id = single_integer(db, "PRAGMA application_id");
  auto version = single_integer(db, "PRAGMA user_version");
  return app_id && version && *app_id == kApplicationId && *version == kSchemaVersion;
}

// Creates what is missing and stamps the file, in one transaction.
Status shape_database(Database& db) {
  if (Status begun = execute(db, "BEGIN IMMEDIATE"); !begun) return begun;
  auto fail = [&db](Status failed) {
    (void)roll_back_if_open(db, "the schema change");
    return failed;
  };
  for (const char* sql : kSchema) {
    if (Status status = execute(db, sql); !status) return fail(std::move(status));
  }
  // Fails with "duplicate column name" on every database that already has the column.
  if (Status migrated = execute(db, kAliasesMigration); !migrated) {
    if (migrated.error().text().find("duplicate column name") == std::string::npos) return fail(std::move(migrated));
  }
  if (!stamped(db)) {
    if (Status done = execute(db, fmt::format("PRAGMA application_id = {}", kApplicationId)); !done) {
      return fail(std::move(done));
    }
    if (Status done = execute(db, fmt::format("PRAGMA user_version = {}", kSchemaVersion)); !done) {
      return fail(std::move(done));
    }
  }
  return execute(db, "COMMIT").ok() ? Status() : fail(AppError::database(sqlite3_errmsg(db.handle())));
}

// A path exists when its metadata can be read (links followed); any failure counts as absent.
bool path_exists(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec);
}

// --- whose file it is ------------------------------------------------------------------
// The check never writes to the file or to the files beside it: a refused file stays byte for
// byte as it was. Opened read-only, SQLite would still recover a hot journal or refuse to read
// (SQLITE_READONLY_ROLLBACK), and would create or update the shared-memory file of a WAL; opened
// read-write, closing the connection merges the WAL into the file and deletes it.

// Runs the check on its own connection to `name`, closed when it returns.
Result<std::optional<std::string>> check_on_connection(const std::string& name, int flags) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  Database check(handle);
  if (rc != SQLITE_OK) return check.last_error(rc);
  sqlite3_extended_result_codes(handle, 1);
  return foreign_reason(check);
}

// The file as a URI that opens it read-only and immutable: SQLite reads the main file alone,
// takes no lock, and never looks at, creates, recovers or deletes anything beside it.
std::string immutable_uri(const std::string& file) {
  std::string uri = "file:";
  for (const char c : file) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || std::string_view("-._~/").find(c) != std::string_view::npos) {
      uri += c;
    } else {
      uri += fmt::format("%{:02X}", byte);
    }
  }
  return uri + "?immutable=1";
}

// --- the check's copies in the temporary folder ---------------------------------------
// A copy holds every transcript of the user: it lives in a folder of its own (mode 0700) named
// "tavrin-check-<pid>-XXXXXX" after the process that made it, and goes when the check is done.
// A start killed during the check leaves it behind; a later start removes it.

constexpr std::string_view kCheckPrefix = "tavrin-check-";

fs::path temporary_folder() {
  std::error_code ec;
  fs::path base = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : base;
}

// The system's words for a failure in the temporary folder; a full one is named.
std::string temporary_failure(const fs::path& base, int error) {
  if (error == ENOSPC || error == EDQUOT) return fmt::format("no space left in the temporary folder {}", base.string());
  return os_error_text(std::error_code(error, std::system_category()));
}

// The process that made a check folder, from its name; nullopt for any other name.
std::optional<pid_t> check_folder_maker(std::string_view name) {
  if (!name.starts_with(kCheckPrefix)) return std::nullopt;
  name.remove_prefix(kCheckPrefix.size());
  const size_t dash = name.find('-');
  if (dash == std::string_view::npos || name.size() - dash - 1 != 6) return std::nullopt;
  pid_t pid = 0;
  const auto [end, error] = std::from_chars(name.data(), name.data() + dash, pid);
  if (error != std::errc() || end != name.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Removes the check folder `name` of the folder `base_fd`, with the files in it, when it is a
// folder of our user (never through a link). One that cannot be emptied stays, with a WARN.
void remove_check_folder(int base_fd, const fs::path& base, const std::string& name) {
  const std::string shown = (base / name).string();
  const int fd = ::openat(base_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_uid != ::geteuid()) {
    if (fd >= 0) ::close(fd);
    return;
  }
  DIR* entries = ::fdopendir(fd);
  if (entries == nullptr) {
    ::close(fd);
    return;
  }
  std::vector<std::string> files;
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view file = entry->d_name;
    if (file != "." && file != "..") files.emplace_back(file);
  }
  int error = 0;
  for (const std::string& file : files) {
    if (::unlinkat(fd, file.c_str(), 0) != 0 && error == 0) error = errno;
  }
  ::closedir(entries);
  if (error == 0 && ::unlinkat(base_fd, name.c_str(), AT_REMOVEDIR) != 0) error = errno;
  if (error != 0) {
    log_warn("tavrin_lib::storage", "Could not remove {}, a copy left by an earlier ownership check: {}", shown,
             os_error_text(std::error_code(error, std::system_category())));
    return;
  }
  log_info("tavrin_lib::storage", "Removed {}, a copy left by an earlier ownership check", shown);
}

// The check folders an earlier start of ours left behind: our prefix, our user, and a maker that
// is gone. A live process with the maker's id keeps the folder, whoever it is (the id may have
// been reused), and so does this process's own.
void remove_stale_check_folders(const fs::path& base) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  std::vector<std::string> stale;
  while (const dirent* entry = ::readdir(dir)) {
    const auto maker = check_folder_maker(entry->d_name);
    if (!maker || *maker == ::getpid()) continue;
    if (::kill(*maker, 0) == 0 || errno != ESRCH) continue;
    struct stat st {};
    if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode) && st.st_uid == ::geteuid()) stale.emplace_back(entry->d_name);
  }
  for (const std::string& name : stale) remove_check_folder(::dirfd(dir), base, name);
  ::closedir(dir);
}

// Copies the regular file `from` to the new file `to`, readable and writable by its owner alone;
// the system's code of a failure, or 0. (std::filesystem::copy_file calls a short write, which
// is what a full folder gives, an I/O error.)
int copy_for_check(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat st {};
  int error = ::fstat(in, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : ENOTSUP;
  const int out = error == 0 ? ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600) : -1;
  if (out < 0) {
    if (error == 0) error = errno;
    ::close(in);
    return error;
  }
  if (::fchmod(out, 0600) != 0) error = errno;
  std::vector<char> buffer(1 << 16);
  while (error == 0) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      error = got < 0 ? errno : 0;
      break;
    }
    for (ssize_t done = 0; done < got && error == 0;) {
      const ssize_t put = ::write(out, buffer.data() + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error = put < 0 ? errno : ENOSPC;
      } else {
        done += put;
      }
    }
  }
  ::close(in);
  if (::close(out) != 0 && error == 0 && errno != EINTR) error = errno;
  return error;
}

// A journal or WAL beside the file holds part of its content, which only SQLite's recovery reads,
// and recovery writes. So the file and those beside it are copied into a private temporary
// folder, and the copy is recovered and read there. The folder goes when the check is done.
Result<std::optional<std::string>> check_on_copy(const std::string& file, const std::vector<std::string>& suffixes) {
  const fs::path base = temporary_folder();
  std::string folder = (base / fmt::format("{}{}-XXXXXX", kCheckPrefix, ::getpid())).string();
  if (mkdtemp(folder.data()) == nullptr) {
    return AppError::database(
        fmt::format("could not make a folder to check a copy of it: {}", temporary_failure(base, errno)));
  }
  struct Removal {
    fs::path folder;
    ~Removal() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } removal{folder};

  const std::string copy = (removal.folder / "check.db").string();
  for (const std::string& suffix : suffixes) {
    const int error = copy_for_check(file + suffix, copy + suffix);
    // A journal or WAL that went in the meantime was finished by its own program.
    if (error == ENOENT && !suffix.empty()) continue;
    if (error != 0) {
      return AppError::database(fmt::format("could not copy it to check it: {}", temporary_failure(base, error)));
    }
  }
  return check_on_connection(copy, SQLITE_OPEN_READWRITE);
}

// When no copy could be checked (no room in the temporary folder, say), the main file alone
// decides: one stamped as ours is ours, whatever its journal or WAL holds, and the normal open
// recovers it as after any crash. Any other file stays refused for the copy's failure.
Result<std::optional<std::string>> check_stamp_alone(const std::string& file, AppError copy_failure) {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(immutable_uri(file).c_str(), &handle,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
  Database check(handle);
  if (rc != SQLITE_OK || !stamped(check)) return copy_failure;
  log_warn("tavrin_lib::storage", "{}: a copy of it could not be checked ({}); it is stamped as a Tavrin database",
           file, copy_failure.text());
  return std::optional<std::string>();
}

// Why the database file is not ours, or nothing when it is, read without writing anything.
Result<std::optional<std::string>> foreign_file_reason(const std::string& file) {
  remove_stale_check_folders(temporary_folder());
  std::vector<std::string> suffixes{""};
  for (const char* side : {"-journal", "-wal"}) {
    if (path_exists(file + side)) suffixes.emplace_back(side);
  }
  if (suffixes.size() > 1) {
    auto checked = check_on_copy(file, suffixes);
    if (!checked) return check_stamp_alone(file, checked.take_error());
    return checked;
  }
  return check_on_connection(immutable_uri(file), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
}


}  // namespace

// --- the connection ------------------------------------------------------------------

Database::~Database() {
  if (handle_ != nullptr) sqlite3_close_v2(handle_);
}

Database::Lock::Lock(Database& db) : db_(&db) {
  check(runtime_lock_depth() == 0, "the database is used with the runtime lock held");
  lock_ = std::unique_lock<std::mutex>(db.mutex_);
}

AppError Database::last_error(int code) {
  int extended = handle_ != nullptr ? sqlite3_extended_errcode(handle_) : code;
  const char* message = handle_ != nullptr ? sqlite3_errmsg(handle_) : nullptr;
  if (extended == SQLITE_OK) extended = code;
  if (is_file_refusal(extended)) {
    ++refusals_;
    last_refusal_ = extended;
  }
  return to_database_error(extended, message);
}

bool Database::is_file_refusal(int extended_code) {
  switch (extended_code & 0xff) {
    case SQLITE_PERM:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
      return true;
    default:
      return false;
  }
}

AppError Database::last_refusal_error() const { return AppError::database(sqlite3_errstr(last_refusal_)); }

bool RefusalWatch::held_elsewhere() const {
  const int primary = db_->last_refusal() & 0xff;
  return refused() && (primary == SQLITE_BUSY || primary == SQLITE_LOCKED);
}

// --- folders -------------------------------------------------------------------------

fs::path app_data_base_dir() {
  // A relative XDG_DATA_HOME is invalid under the base-directory rules and is ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg != nullptr && xdg[0] == '/') return fs::path(xdg);
  const char* home = std::getenv("HOME");
  if (home != nullptr && *home != '\0') return fs::path(home) / ".local" / "share";
  return fs::path(".");
}

fs::path app_data_dir() { return app_data_base_dir() / "Tavrin"; }

void migrate_legacy_data() {
  const fs::path legacy_dir = app_data_base_dir() / "Corvantel";
  const fs::path current_dir = app_data_dir();

  if (path_exists(legacy_dir) && !path_exists(current_dir)) {
    std::error_code ec;
    if (current_dir.has_parent_path()) fs::create_directories(current_dir.parent_path(), ec);
    ec.clear();
    fs::rename(legacy_dir, current_dir, ec);
    if (ec) {
      startup_warning(fmt::format("Failed to rename legacy app data dir {} to {}: {}", legacy_dir.string(),
                                  current_dir.string(), os_error_text(ec)));
    }
  }

  const fs::path legacy_db = current_dir / "corvantel.db";
  const fs::path current_db = current_dir / "tavrin.db";
  if (path_exists(legacy_db) && !path_exists(current_db)) {
    std::error_code ec;
    fs::rename(legacy_db, current_db, ec);
    if (ec) {
      startup_warning(fmt::format("Failed to rename legacy database {} to {}: {}", legacy_db.string(),
                                  current_db.string(), os_error_text(ec)));
    }
  }
}

// --- opening -------------------------------------------------------------------------

Result<std::shared_ptr<Database>> open_database(const fs::path& path) {
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return to_settings_io_error(ec);
  }

  const std::string name = path.string();
  if (auto nul = name.find('\0'); nul != std::string::npos) {
    return AppError::database(fmt::format("nul byte found in provided data at position: {}", nul));
  }
  if (!is_valid_utf8(name)) return AppError::database("Could not convert the database path to UTF-8");

  sqlite3* handle = nullptr;
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX;
  int rc = sqlite3_open_v2(name.c_str(), &handle, flags, nullptr);
  if (rc != SQLITE_OK) {
    AppError error = handle != nullptr ? to_database_error(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle))
                                       : to_database_error(rc, nullptr);
    if (handle != nullptr) sqlite3_close_v2(handle);
    return error;
  }
  auto db = std::make_shared<Database>(handle);

  sqlite3_extended_result_codes(handle, 1);
  rc = sqlite3_busy_timeout(handle, 5000);
  if (rc != SQLITE_OK) return db->last_error(rc);

  const bool in_memory = name == ":memory:" || name.empty();
  // The file SQLite opened (the connection has not read it yet); empty for an in-memory one.
  const char* opened = sqlite3_db_filename(handle, "main");
  const std::string file = opened != nullptr ? opened : "";
  auto foreign = file.empty() ? foreign_reason(*db) : foreign_file_reason(file);
  if (!foreign) {
    return AppError::database(
        fmt::format("{} could not be opened as a database ({}); it was left unchanged", name, foreign.error().text()));
  }
  if (*foreign) {
    return AppError::database(fmt::format("{} is not a Tavrin database: {}; it was left unchanged", name, **foreign));
  }
  if (Status shaped = shape_database(*db); !shaped) return shaped.take_error();  // the connection closes with `db`
  if (!in_memory) db->memory().recovery_file = recovery_file_for(path);
  return db;
}

fs::path recovery_file_for(const fs::path& database) {
  fs::path file = database;
  file += "-unsaved.json";
  return file;
}

// --- timestamps and ids --------------------------------------------------------------

std::string format_utc_timestamp(uint64_t ms_since_epoch) {
  const uint64_t s = ms_since_epoch / 1000;
  const uint64_t second = s % 60;
  const uint64_t minute = (s / 60) % 60;
  const uint64_t hour = (s / 3600) % 24;
  const uint64_t days = s / 86400;

  const uint64_t z = days + 719468;
  const uint64_t era = z / 146097;
  const uint64_t doe = z - era * 146097;
  const uint64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const uint64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const uint64_t mp = (5 * doy + 2) / 153;
  const uint64_t day = doy - (153 * mp + 2) / 5 + 1;
  const uint64_t month = mp < 10 ? mp + 3 : mp - 9;
  const uint64_t year = yoe + 400 * era + (month <= 2 ? 1 : 0);

  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", year, month, day, hour, minute, second);
}

std::string now_utc_timestamp(const Clock& clock) { return format_utc_timestamp(clock.now_ms()); }

std::string new_row_id() {
  uuid_t raw;
  uuid_generate_random(raw);
  raw[6] = static_cast<unsigned char>((raw[6] & 0x0F) | 0x40);
  raw[8] = static_cast<unsigned char>((raw[8] & 0x3F) | 0x80);
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

// --- statements ----------------------------------------------------------------------

Result<Statement> Statement::prepare(Database& db, std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  const char* tail = nullptr;
  int rc = sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &stmt, &tail);
  if (rc != SQLITE_OK) {
    if (stmt != nullptr) sqlite3_finalize(stmt);
    int offset = sqlite3_error_offset(db.handle());
    if (offset >= 0) return to_database_error_at(sqlite3_errmsg(db.handle()), sql, offset);
    return db.last_error(rc);
  }
  if (stmt == nullptr) return AppError::database("Query is empty");
  return Statement(db, stmt);
}

Statement::Statement(Statement&& other) noexcept : db_(other.db_), stmt_(other.stmt_) { other.stmt_ = nullptr; }

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    if (stmt_ != nullptr) sqlite3_finalize(stmt_);
    db_ = other.db_;
    stmt_ = other.stmt_;
    other.stmt_ = nullptr;
  }
  return *this;
}

Statement::~Statement() {
  if (stmt_ != nullptr) sqlite3_finalize(stmt_);
}

Status Statement::bind_text(int index, std::string_view text) {
  int rc = sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return db_->last_error(rc);
  return {};
}

Status Statement::bind_int(int index, int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return db_->last_error(rc);
  return {};
}

Status Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return db_->last_error(rc);
  return {};
}

Result<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return db_->last_error(rc);
}

Status Statement::run() {
  auto r = step();
  if (!r) return r.take_error();
  return {};
}

std::optional<std::string> Statement::text(int column) {
  if (sqlite3_column_type(stmt_, column) != SQLITE_TEXT) return std::nullopt;
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  int size = sqlite3_column_bytes(stmt_, column);
  std::string value = data != nullptr ? std::string(data, static_cast<size_t>(size)) : std::string();
  if (!is_valid_utf8(value)) return std::nullopt;
  return value;
}

std::optional<int64_t> Statement::integer(int column) {
  if (sqlite3_column_type(stmt_, column) != SQLITE_INTEGER) return std::nullopt;
  return static_cast<int64_t>(sqlite3_column_int64(stmt_, column));
}

Status execute(Database& db, std::string_view sql, std::initializer_list<std::string_view> texts) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return stmt.take_error();
  int index = 1;
  for (std::string_view text : texts) {
    Status bound = stmt->bind_text(index++, text);
    if (!bound) return bound;
  }
  return stmt->run();
}

Status roll_back_if_open(Database& db, std::string_view what, std::string_view savepoint) {
  if (sqlite3_get_autocommit(db.handle()) != 0) return {};  // SQLite undid it all itself
  Status undone = savepoint.empty() ? execute(db, "ROLLBACK") : execute(db, fmt::format("ROLLBACK TO {}", savepoint));
  if (undone && !savepoint.empty()) undone = execute(db, fmt::format("RELEASE {}", savepoint));
  if (!undone) log_error("tavrin_lib::storage", "Could not roll back {}: {}", what, undone.error().display());
  return undone;
}

}  // namespace tavrin
