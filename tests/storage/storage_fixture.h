#pragma once
// Shared pieces of the data-store tests: the data folder pointed at a temporary folder, an
// in-memory database, another program holding the file, and a watch on one connection.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>

#include "storage/database.h"
#include "support/test_basics.h"

namespace tavrin::testing {

// The fixed "now"s of the store tests: noon (UTC) on 2024-12-31 and on 2025-01-01.
inline constexpr uint64_t kNewYearsEveNoon = 1735646400000ULL;
inline constexpr uint64_t kNewYearNoon = 1735732800000ULL;

// XDG_DATA_HOME and XDG_CONFIG_HOME inside a temporary folder.
struct TempHome {
  TempDir dir;
  ScopedEnv data{"XDG_DATA_HOME", (dir.path() / "data").string()};
  ScopedEnv config{"XDG_CONFIG_HOME", (dir.path() / "config").string()};
  std::filesystem::path data_dir() const { return dir.path() / "data" / "Tavrin"; }
};

inline std::shared_ptr<Database> memory_db() {
  auto db = open_database(":memory:");
  if (!db) throw std::runtime_error(db.error().display());
  return *db;
}

// A single value of a query, as text (NULL gives "<null>").
inline std::string query_text(Database& db, const std::string& sql) {
  auto stmt = Statement::prepare(db, sql);
  if (!stmt) return "<error: " + stmt.error().display() + ">";
  auto row = stmt->step();
  if (!row || !*row) return "<no row>";
  if (auto t = stmt->text(0)) return *t;
  if (auto i = stmt->integer(0)) return std::to_string(*i);
  return "<null>";
}

inline void exec_sql(Database& db, const std::string& sql) {
  Status s = execute(db, sql);
  if (!s) throw std::runtime_error(s.error().display() + " in " + sql);
}

// Another program holding the database file: a second connection of its own that takes
// BEGIN EXCLUSIVE (at once or not at all: it has no busy timeout) until released.
class FileHolder {
 public:
  explicit FileHolder(const std::filesystem::path& path) {
    if (sqlite3_open(path.c_str(), &handle_) != SQLITE_OK) throw std::runtime_error("cannot open " + path.string());
  }
  ~FileHolder() {
    release();
    sqlite3_close(handle_);
  }
  FileHolder(const FileHolder&) = delete;
  FileHolder& operator=(const FileHolder&) = delete;

  // False when the file cannot be taken now (our connection holds a lock of its own).
  bool take() {
    held_ = sqlite3_exec(handle_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr) == SQLITE_OK;
    return held_;
  }
  void release() {
    if (held_) sqlite3_exec(handle_, "COMMIT", nullptr, nullptr, nullptr);
    held_ = false;
  }
  bool held() const { return held_; }

 private:
  sqlite3* handle_ = nullptr;
  bool held_ = false;
};

// Watches one connection: counts the statements it starts and its busy waits. The busy wait
// gives up at once (the connection's busy timeout is replaced), so a test of a locked file
// counts the waits instead of sitting through them. With take_at set, `holder` takes the file
// just before that statement (1-based) starts.
class ConnectionWatch {
 public:
  explicit ConnectionWatch(Database& db, FileHolder* holder = nullptr, int take_at = 0)
      : db_(db), holder_(holder), take_at_(take_at) {
    sqlite3_busy_handler(db.handle(), &ConnectionWatch::on_busy, this);
    sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &ConnectionWatch::on_statement, this);
  }
  ~ConnectionWatch() {
    sqlite3_trace_v2(db_.handle(), 0, nullptr, nullptr);
    sqlite3_busy_timeout(db_.handle(), 5000);
  }
  ConnectionWatch(const ConnectionWatch&) = delete;
  ConnectionWatch& operator=(const ConnectionWatch&) = delete;

  int statements() const { return statements_; }
  int busy_waits() const { return busy_waits_; }
  // The statement the file was taken before, or 0.
  int taken_at() const { return taken_at_; }

 private:
  static int on_busy(void* self, int) {
    ++static_cast<ConnectionWatch*>(self)->busy_waits_;
    return 0;
  }
  static int on_statement(unsigned, void* context, void*, void*) {
    auto* self = static_cast<ConnectionWatch*>(context);
    ++self->statements_;
    if (self->holder_ != nullptr && self->statements_ == self->take_at_ && self->holder_->take()) {
      self->taken_at_ = self->statements_;
    }
    return 0;
  }

  Database& db_;
  FileHolder* holder_;
  int take_at_;
  int statements_ = 0;
  int busy_waits_ = 0;
  int taken_at_ = 0;
};

}  // namespace tavrin::testing
