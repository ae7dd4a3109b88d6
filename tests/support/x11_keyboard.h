#pragma once
// For tests against a private X server: a keyboard driven through XTest on a connection of the
// test's own, and bounded waits.

#include <chrono>
#include <functional>
#include <string>

struct _XDisplay;

namespace tavrin::testing {

// Calls `done` until it returns true or `timeout` has passed; true when it did.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(5));

class TestKeyboard {
 public:
  TestKeyboard();  // connects to DISPLAY
  ~TestKeyboard();
  TestKeyboard(const TestKeyboard&) = delete;
  TestKeyboard& operator=(const TestKeyboard&) = delete;

  _XDisplay* display() const { return display_; }
  bool ok() const { return display_ != nullptr; }
  // Presses or releases the key of a keysym name ("Control_L", "space").
  void down(const std::string& keysym);
  void up(const std::string& keysym);
  void tap(const std::string& keysym);
  unsigned keycode(const std::string& keysym) const;

 private:
  _XDisplay* display_;
};

}  // namespace tavrin::testing
