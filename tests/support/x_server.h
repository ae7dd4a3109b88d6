#pragma once
// A private X server (Xvfb) for tests that need a display: started on a display number the
// server picks itself, named by DISPLAY while the object lives, stopped by its process id.

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>

#include "support/test_support.h"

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

}  // namespace tavrin::testing
