#pragma once
// Runs a test's step inside a settings save, just before its `hotkey` row is written: the window
// in which a command holds the database and has released the runtime lock.

#include <sqlite3.h>

#include <functional>
#include <stdexcept>
#include <utility>

#include "storage/database.h"
#include "storage/storage_fixture.h"

namespace tavrin::testing {

class SaveWindowHook {
 public:
  SaveWindowHook(Database& db, std::function<void()> step) : db_(db), step_(std::move(step)) {
    if (sqlite3_create_function(db.handle(), "save_window_step", 0, SQLITE_UTF8, this, &SaveWindowHook::run, nullptr,
                                nullptr) != SQLITE_OK) {
      throw std::runtime_error("cannot add the hook function");
    }
    exec_sql(db, "CREATE TEMP TRIGGER save_window BEFORE INSERT ON main.settings WHEN NEW.key = 'hotkey' "
                 "BEGIN SELECT save_window_step(); END");
  }
  ~SaveWindowHook() { (void)execute(db_, "DROP TRIGGER IF EXISTS temp.save_window"); }
  SaveWindowHook(const SaveWindowHook&) = delete;
  SaveWindowHook& operator=(const SaveWindowHook&) = delete;

  int runs() const { return runs_; }

 private:
  static void run(sqlite3_context* context, int, sqlite3_value**) {
    auto* self = static_cast<SaveWindowHook*>(sqlite3_user_data(context));
    ++self->runs_;
    if (self->step_) self->step_();
    sqlite3_result_null(context);
  }

  Database& db_;
  std::function<void()> step_;
  int runs_ = 0;
};

}  // namespace tavrin::testing
