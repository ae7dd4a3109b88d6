#pragma once
// Shared pieces of the data-store tests: the data folder pointed at a temporary folder, an
// in-memory database, and a fake application whose runtime owns a database.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "storage/database.h"
#include "storage/storage_commands.h"
#include "support/test_support.h"

namespace tavrin::testing {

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

// A fake application whose runtime holds an in-memory database and the data-store commands.
struct StoreApp {
  TempHome home;
  FakeApp fx;
  std::shared_ptr<Database> db = memory_db();

  StoreApp() {
    register_storage_commands(fx.dispatcher);
    AppRuntime rt;
    rt.db = db;
    fx.make_runtime(std::move(rt));
  }
  Answer call(const std::string& name, Json payload = Json::object()) { return fx.call(name, std::move(payload)); }
};

}  // namespace tavrin::testing
