#pragma once
// A fake application for the store's commands: its runtime holds an in-memory database and its
// dispatcher the data-store commands.

#include <memory>
#include <string>

#include "base/json.h"
#include "runtime/state.h"
#include "storage/database.h"
#include "storage/storage_fixture.h"
#include "support/test_support.h"
#include "usecases/storage_commands.h"

namespace tavrin::testing {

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
