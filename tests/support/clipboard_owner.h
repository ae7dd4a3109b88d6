#pragma once
// Another program's clipboard entry on the test's X server: a client of its own that owns the
// CLIPBOARD selection and serves the forms it was given (and TARGETS), recording what it is
// asked for, until it loses the selection or is destroyed.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct _XDisplay;

namespace tavrin::testing {

class ClipboardOwner {
 public:
  struct Form {
    std::string target;
    std::string type;  // empty: the target's own name
    std::string data;  // 8-bit data; for format 32, longs as the client library holds them
    int format = 8;
  };

  // nullptr (and the reason in `error`) when it could not connect or take the selection within
  // 5 s. `listed_only` are named in TARGETS too, but refused when asked for.
  static std::unique_ptr<ClipboardOwner> start(std::vector<Form> forms, std::vector<std::string> listed_only = {},
                                               std::string* error = nullptr);
  ~ClipboardOwner();
  ClipboardOwner(const ClipboardOwner&) = delete;
  ClipboardOwner& operator=(const ClipboardOwner&) = delete;

  // The targets asked for so far, in order (TARGETS included).
  std::vector<std::string> requested() const;
  // False once another client has taken the selection.
  bool owns() const { return owns_; }

 private:
  ClipboardOwner() = default;
  void loop();

  _XDisplay* display_ = nullptr;
  unsigned long window_ = 0;
  std::vector<Form> forms_;
  std::vector<std::string> listed_only_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> owns_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> requested_;
};

}  // namespace tavrin::testing
