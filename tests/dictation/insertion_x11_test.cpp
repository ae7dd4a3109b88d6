// The paste on a private X server: into the focused window, the user's text put back.
#include "dictation/insertion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <thread>

#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_display.h"
#include "platform/linux/xtest_key_injector.h"
#include "support/child_process.h"
#include "support/clipboard_owner.h"
#include "support/test_support.h"
#include "support/x11_keyboard.h"
#include "support/x_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#undef Status

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using testing::run_command;
using testing::wait_until;

// A small application window with the keyboard focus that pastes the CLIPBOARD on Ctrl+V.
class PastingWindow {
 public:
  PastingWindow() {
    auto opened = platform::x11::open_display();
    if (!opened) return;
    display_ = std::move(*opened);
    Display* d = display_.get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 10, 10, 200, 80, 0, 0, 0xFFFFFF);
    XSelectInput(d, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(d, window_);
    XSync(d, False);
    XEvent mapped;
    wait_until([&] { return XCheckTypedWindowEvent(d, window_, MapNotify, &mapped); }, 5s);
    XSetInputFocus(d, window_, RevertToParent, CurrentTime);
    XSync(d, False);
    thread_ = std::thread([this] { loop(); });
  }
  ~PastingWindow() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool ok() const { return display_ != nullptr; }

  std::vector<std::string> pasted() {
    std::lock_guard lock(mutex_);
    return pasted_;
  }
  int other_keys() {
    std::lock_guard lock(mutex_);
    return other_keys_;
  }

 private:
  void loop() {
    Display* d = display_.get();
    const Atom clipboard = XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = XInternAtom(d, "UTF8_STRING", False);
    const Atom property = XInternAtom(d, "PASTED", False);
    while (!stop_) {
      while (XPending(d) > 0) {
        XEvent e;
        XNextEvent(d, &e);
        if (e.type == KeyPress) {
          KeySym sym = XLookupKeysym(&e.xkey, 0);
          if (sym == XK_v && (e.xkey.state & ControlMask)) {
            XConvertSelection(d, clipboard, utf8, property, window_, e.xkey.time);
          } else if (sym != XK_Control_L && sym != XK_Control_R) {
            std::lock_guard lock(mutex_);
            ++other_keys_;
          }
        } else if (e.type == SelectionNotify && e.xselection.property != None) {
          Atom type;
          int format;
          unsigned long items, after;
          unsigned char* data = nullptr;
          XGetWindowProperty(d, window_, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &items, &after,
                             &data);
          std::lock_guard lock(mutex_);
          pasted_.emplace_back(reinterpret_cast<const char*>(data), items);
          if (data) XFree(data);
        }
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      poll(&p, 1, 20);
    }
  }

  platform::x11::DisplayPtr display_;
  Window window_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> pasted_;
  int other_keys_ = 0;
};

TEST(InsertionOnX11, PastesIntoTheFocusedWindowAndPutsTheUsersTextBack) {
  std::string error;
  auto server = testing::XvfbServer::start(&error);
  ASSERT_NE(server, nullptr) << error;
  testing::TempDir dir;
  std::ofstream(dir.path() / "user.txt") << "the user's own text";
  // The user's text, offered by another program.
  auto user = testing::ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", "-i"}, dir.path() / "user.txt");
  ASSERT_TRUE(wait_until([] { return run_command({"xclip", "-selection", "clipboard", "-o"}, 2s).out == "the user's own text"; }));

  PastingWindow target;
  ASSERT_TRUE(target.ok());
  platform::X11Clipboard clipboard;
  platform::XTestKeyInjector keys;
  ASSERT_FALSE(keys.unavailable_reason().has_value());
  const InsertionDevices devices{clipboard, keys, real_insertion_waits()};

  const std::string dictated = "Bonjour \xC3\xA0 tous ";
  Status inserted = insert_text(dictated, InsertionMode::Direct, 150, devices);
  ASSERT_TRUE(inserted.ok()) << inserted.error().display();
  ASSERT_TRUE(wait_until([&] { return !target.pasted().empty(); }));
  EXPECT_EQ(target.pasted(), std::vector<std::string>{dictated});
  EXPECT_EQ(target.other_keys(), 0);
  // The restore has happened when insert_text returns.
  EXPECT_EQ(run_command({"xclip", "-selection", "clipboard", "-o"}, 5s).out, "the user's own text");

  // clipboard_only: the text stays there, and no key is sent.
  ASSERT_TRUE(insert_text("laisse-le", InsertionMode::ClipboardOnly, 150, devices).ok());
  EXPECT_EQ(run_command({"xclip", "-selection", "clipboard", "-o"}, 5s).out, "laisse-le");
  std::this_thread::sleep_for(100ms);  // a paste, were one sent, would have arrived by now
  EXPECT_EQ(target.pasted().size(), 1u);
}

// What another program offered is offered again after the paste, byte for byte: rich text with
// its plain text, and an image alone (large enough that it goes back out in INCR chunks).
TEST(InsertionOnX11, EveryFormOfTheUsersEntryComesBack) {
  std::string error;
  auto server = testing::XvfbServer::start(&error);
  ASSERT_NE(server, nullptr) << error;
  PastingWindow target;
  ASSERT_TRUE(target.ok());
  platform::X11Clipboard clipboard;
  platform::XTestKeyInjector keys;
  const InsertionDevices devices{clipboard, keys, real_insertion_waits()};

  std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
  for (size_t i = 0; png.size() < 300'000; ++i) png += static_cast<char>((i * 7919) % 256);
  using Form = testing::ClipboardOwner::Form;
  const std::vector<std::vector<Form>> entries = {
      {{"text/html", "", "<meta charset=\"utf-8\"><b>Caf\xC3\xA9</b> cr\xC3\xA8me"},
       {"UTF8_STRING", "", "Caf\xC3\xA9 cr\xC3\xA8me"}},
      {{"image/png", "", png}},
  };
  for (const auto& forms : entries) {
    auto user = testing::ClipboardOwner::start(forms, {}, &error);
    ASSERT_NE(user, nullptr) << error;
    const size_t pastes = target.pasted().size();
    Status inserted = insert_text("dict\xC3\xA9 ", InsertionMode::Direct, 150, devices);
    ASSERT_TRUE(inserted.ok()) << inserted.error().display();
    ASSERT_TRUE(wait_until([&] { return target.pasted().size() > pastes; }));
    EXPECT_EQ(target.pasted().back(), "dict\xC3\xA9 ");
    EXPECT_FALSE(user->owns());
    const std::string offered = run_command({"xclip", "-selection", "clipboard", "-o", "-t", "TARGETS"}, 5s).out;
    for (const Form& form : forms) {
      EXPECT_NE(offered.find(form.target), std::string::npos) << form.target << " in " << offered;
      auto back = run_command({"xclip", "-selection", "clipboard", "-o", "-t", form.target}, 5s);
      EXPECT_EQ(back.exit_code, 0) << form.target;
      EXPECT_TRUE(back.out == form.data) << form.target << ": " << back.out.size() << " bytes back";
    }
  }
}

TEST(InsertionOnX11, KeyInjectorCountsTheEventsSent) {
  std::string error;
  auto server = testing::XvfbServer::start(&error);
  ASSERT_NE(server, nullptr) << error;
  platform::XTestKeyInjector keys;
  EXPECT_EQ(keys.send(platform::kPasteKeys), (platform::KeySendResult{4, 0}));
  // A key that no keyboard key produces: nothing goes out, so nothing stays down.
  const platform::KeyRecord unknown[] = {{platform::kVirtualKeyControl, platform::kKeyFlagDown}, {0xE7, 0}};
  const auto refused = keys.send(unknown);
  EXPECT_EQ(refused.sent, 0u);
  EXPECT_NE(refused.last_error, 0u);
  testing::TestKeyboard probe;
  char bits[32];
  XQueryKeymap(probe.display(), bits);
  const unsigned ctrl = probe.keycode("Control_L");
  EXPECT_EQ(bits[ctrl / 8] & (1 << (ctrl % 8)), 0);

  testing::ScopedEnv no_display("DISPLAY", nullptr);
  platform::XTestKeyInjector none;
  ASSERT_TRUE(none.unavailable_reason().has_value());
  EXPECT_EQ(none.send(platform::kPasteKeys).sent, 0u);
}

}  // namespace
}  // namespace tavrin
