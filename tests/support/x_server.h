#pragma once
// A private X server (Xvfb) for tests that need a display: started on a display number the
// server picks itself, named by DISPLAY while the object lives, stopped by its process id.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "support/test_basics.h"

namespace tavrin::testing {

class XvfbServer {
 public:
  // nullptr (and the reason in `error`) when Xvfb is missing or does not come up within 10 s.
  static std::unique_ptr<XvfbServer> start(std::string* error = nullptr);
  ~XvfbServer();
  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  const std::string& display() const { return display_; }
  pid_t pid() const { return pid_; }

 private:
  XvfbServer(pid_t pid, std::string display);
  pid_t pid_;
  std::string display_;
  std::optional<ScopedEnv> env_;
};

// A test suite whose tests share one private X server, started before the first test and
// stopped after the last; each test fails at once when the server did not come up.
class XvfbSuite : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    server_ = XvfbServer::start(&error).release();
    ASSERT_NE(server_, nullptr) << error;
  }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(server_, nullptr); }

  static inline XvfbServer* server_ = nullptr;
};

}  // namespace tavrin::testing
