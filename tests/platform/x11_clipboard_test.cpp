// Guards the X11 clipboard on a private X server: serving, reading, targets and ownership changes.
#include "platform/x11_clipboard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/x11_display.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/x11_keyboard.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#undef Status

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::X11Clipboard;
using testing::ChildProcess;
using testing::run_command;
using testing::TempDir;
using testing::wait_until;
using testing::XvfbServer;

const std::string kNotAvailable =
    "Clipboard error: The clipboard contents were not available in the requested format or the clipboard is empty.";

class X11ClipboardTest : public testing::XvfbSuite {
 protected:
  void SetUp() override {
    XvfbSuite::SetUp();
    if (HasFatalFailure()) return;
    auto d = platform::x11::open_display();
    ASSERT_TRUE(d.ok());
    watcher = std::move(*d);
  }

  std::string xclip_out(const std::string& target = "UTF8_STRING") {
    auto r = run_command({"xclip", "-selection", "clipboard", "-o", "-t", target}, 10s);
    EXPECT_EQ(r.exit_code, 0) << target;
    return r.out;
  }
  // Another program takes the clipboard with this content; it serves until it is stopped.
  std::unique_ptr<ChildProcess> xclip_in(const std::string& bytes, const std::string& target = "UTF8_STRING") {
    auto file = dir.path() / ("in-" + std::to_string(files++));
    std::ofstream(file, std::ios::binary) << bytes;
    Display* d = watcher.get();
    const Atom selection = XInternAtom(d, "CLIPBOARD", False);
    const Window before = XGetSelectionOwner(d, selection);
    auto child = ChildProcess::start({"xclip", "-quiet", "-selection", "clipboard", "-i", "-t", target}, file);
    EXPECT_NE(child, nullptr);
    // It serves once the selection has a new owner.
    EXPECT_TRUE(wait_until([&] {
      const Window owner = XGetSelectionOwner(d, selection);
      return owner != None && owner != before;
    }));
    return child;
  }

  platform::x11::DisplayPtr watcher;  // looks at who owns the selection
  TempDir dir;
  int files = 0;
};

TEST_F(X11ClipboardTest, ServesItsTextInEveryTextTarget) {
  X11Clipboard clipboard;
  ASSERT_FALSE(clipboard.unavailable_reason().has_value());
  const std::string text = "Dict\xC3\xA9" "e \xE2\x9C\x93 ok ";
  ASSERT_TRUE(clipboard.set_text(text).ok());
  EXPECT_EQ(xclip_out(), text);
  EXPECT_EQ(xclip_out("text/plain;charset=utf-8"), text);
  EXPECT_EQ(xclip_out("STRING"), "Dict\xE9" "e ? ok ");
  const std::string targets = xclip_out("TARGETS");
  for (const char* t : {"TARGETS", "UTF8_STRING", "STRING", "TEXT", "text/plain;charset=utf-8"}) {
    EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
  }
  // Read back by ourselves while we own it.
  auto own = clipboard.get_text();
  ASSERT_TRUE(own.ok()) << own.error().display();
  EXPECT_EQ(*own, text);
}

TEST_F(X11ClipboardTest, ReadsWhatOtherProgramsOffer) {
  X11Clipboard clipboard;
  {
    auto other = xclip_in("from another program \xE2\x82\xAC");
    auto read = clipboard.get_text();
    ASSERT_TRUE(read.ok()) << read.error().display();
    EXPECT_EQ(*read, "from another program \xE2\x82\xAC");
  }
  {
    auto latin1 = xclip_in("caf\xE9", "STRING");  // only the old Latin-1 target
    auto read = clipboard.get_text();
    ASSERT_TRUE(read.ok()) << read.error().display();
    EXPECT_EQ(*read, "caf\xC3\xA9");
  }
  {
    auto image = xclip_in("\x89PNG not really", "image/png");
    auto read = clipboard.get_text();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().display(), kNotAvailable);
  }
  {
    auto broken = xclip_in("bad \xFF\xFE bytes");
    auto read = clipboard.get_text();
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().text(),
              "The text to or from the clipboard could not be converted to the appropriate format.");
  }
}

TEST_F(X11ClipboardTest, LargeTextsBothWays) {
  X11Clipboard clipboard;
  std::string big;
  for (int i = 0; big.size() < (3u << 20); ++i) big += "ligne " + std::to_string(i) + " \xC3\xA0 dicter\n";
  ASSERT_TRUE(clipboard.set_text(big).ok());
  EXPECT_EQ(xclip_out(), big);
  auto own = clipboard.get_text();
  ASSERT_TRUE(own.ok()) << own.error().display();
  EXPECT_EQ(own->size(), big.size());
  EXPECT_TRUE(*own == big);

  const std::string theirs = big.substr(0, 1u << 20) + "fin";
  auto other = xclip_in(theirs);
  auto read = clipboard.get_text();
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_TRUE(*read == theirs);
}

TEST_F(X11ClipboardTest, SmallChunksToItself) {
  X11Clipboard clipboard(X11Clipboard::Options{1000, 1000ms});
  std::string text(50'000, 'x');
  text += "\xC3\xA9nd";
  ASSERT_TRUE(clipboard.set_text(text).ok());
  auto own = clipboard.get_text();
  ASSERT_TRUE(own.ok()) << own.error().display();
  EXPECT_TRUE(*own == text);
  EXPECT_EQ(xclip_out(), text);
}

TEST_F(X11ClipboardTest, TakeOverPutBackAndRestore) {
  X11Clipboard clipboard;
  auto user = xclip_in("the user's text");
  auto saved = clipboard.get_text();
  ASSERT_TRUE(saved.ok());
  ASSERT_TRUE(clipboard.set_text("dictated").ok());
  // xclip ends once it has lost the selection.
  EXPECT_TRUE(wait_until([&] { return !user->running(); }));
  EXPECT_EQ(xclip_out(), "dictated");
  ASSERT_TRUE(clipboard.set_text(*saved).ok());
  EXPECT_EQ(xclip_out(), "the user's text");

  // Another program takes it over from us: our reads follow it.
  auto next = xclip_in("copied later");
  auto read = clipboard.get_text();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(*read, "copied later");
}

TEST_F(X11ClipboardTest, NoOwnerAndASilentOwner) {
  // Nobody owns the clipboard on a fresh display of its own.
  std::string error;
  auto fresh = XvfbServer::start(&error);
  ASSERT_NE(fresh, nullptr) << error;
  {
    X11Clipboard clipboard(X11Clipboard::Options{0, 300ms});
    auto empty = clipboard.get_text();
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().display(), kNotAvailable);

    // An owner that never answers: the read gives up at its deadline.
    auto silent = platform::x11::open_display();
    ASSERT_TRUE(silent.ok());
    Display* d = silent->get();
    Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d, XInternAtom(d, "CLIPBOARD", False), w, CurrentTime);
    XSync(d, False);
    const auto before = std::chrono::steady_clock::now();
    auto held = clipboard.get_text();
    const auto took = std::chrono::steady_clock::now() - before;
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().display(),
              "Clipboard error: The native clipboard is not accessible due to being held by another party.");
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 3s);
    // Putting a text still works: the ownership simply moves to us.
    ASSERT_TRUE(clipboard.set_text("mine").ok());
    auto mine = clipboard.get_text();
    ASSERT_TRUE(mine.ok());
    EXPECT_EQ(*mine, "mine");
  }
}

TEST(X11ClipboardWithoutDisplay, NotSupported) {
  testing::ScopedEnv no_display("DISPLAY", nullptr);
  X11Clipboard clipboard;
  ASSERT_TRUE(clipboard.unavailable_reason().has_value());
  const std::string text =
      "Clipboard error: The selected clipboard is not supported with the current system configuration.";
  auto read = clipboard.get_text();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().display(), text);
  auto put = clipboard.set_text("x");
  ASSERT_FALSE(put.ok());
  EXPECT_EQ(put.error().display(), text);
}

}  // namespace
}  // namespace tavrin
