// A keyboard driven through XTest for the tests on a private X server.
#include "support/x11_keyboard.h"

#include <thread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace tavrin::testing {

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

TestKeyboard::TestKeyboard() : display_(XOpenDisplay(nullptr)) {}

TestKeyboard::~TestKeyboard() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

unsigned TestKeyboard::keycode(const std::string& keysym) const {
  return XKeysymToKeycode(display_, XStringToKeysym(keysym.c_str()));
}

void TestKeyboard::down(const std::string& keysym) {
  XTestFakeKeyEvent(display_, keycode(keysym), True, CurrentTime);
  XSync(display_, False);
}

void TestKeyboard::up(const std::string& keysym) {
  XTestFakeKeyEvent(display_, keycode(keysym), False, CurrentTime);
  XSync(display_, False);
}

void TestKeyboard::tap(const std::string& keysym) {
  down(keysym);
  up(keysym);
}

}  // namespace tavrin::testing
