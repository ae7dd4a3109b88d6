// Guards the X11 clipboard on a private X server: serving, reading, targets and ownership changes.
#include "platform/linux/x11_clipboard.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

#include "platform/linux/x11_display.h"
#include "support/child_process.h"
#include "support/clipboard_owner.h"
#include "support/test_basics.h"
#include "support/x11_keyboard.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#undef Status

namespace tavrin {
namespace {

using namespace std::chrono_literals;
using platform::X11Clipboard;
using testing::ChildProcess;
using testing::ClipboardOwner;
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

TEST_F(X11ClipboardTest, SavesEveryFormAndOffersThemAgain) {
  using Form = ClipboardOwner::Form;
  const std::vector<long> numbers = {7, 65'536, 123'456'789};  // 32-bit data, held as longs
  const std::string longs(reinterpret_cast<const char*>(numbers.data()), numbers.size() * sizeof(long));
  const std::vector<Form> forms = {{"UTF8_STRING", "", "texte \xC3\xA0 garder"},
                                   {"text/html", "", "<i>texte</i>"},
                                   {"application/x-tavrin-test", "INTEGER", longs, 32}};
  std::string error;
  auto user = ClipboardOwner::start(
      forms, {"TIMESTAMP", "MULTIPLE", "SAVE_TARGETS", "DELETE", "INSERT_SELECTION", "INSERT_PROPERTY", "text/refused"},
      &error);
  ASSERT_NE(user, nullptr) << error;
  const std::vector<platform::ClipboardItem> expected = {{"UTF8_STRING", "UTF8_STRING", 8, forms[0].data},
                                                         {"text/html", "text/html", 8, forms[1].data},
                                                         {"application/x-tavrin-test", "INTEGER", 32, longs}};
  X11Clipboard clipboard;
  auto saved = clipboard.save_contents({.bytes = 1 << 20, .time = 2s});
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  EXPECT_FALSE(saved->over_limit);
  EXPECT_EQ(saved->items, expected);
  // The forms that describe the entry or act on its owner are never asked for.
  EXPECT_EQ(user->requested(), (std::vector<std::string>{"TARGETS", "UTF8_STRING", "text/html",
                                                          "application/x-tavrin-test", "text/refused"}));

  ASSERT_TRUE(clipboard.set_text("dict\xC3\xA9").ok());
  ASSERT_TRUE(wait_until([&] { return !user->owns(); }));
  ASSERT_TRUE(clipboard.restore_contents(*saved).ok());
  EXPECT_EQ(xclip_out("text/html"), forms[1].data);
  EXPECT_EQ(xclip_out(), forms[0].data);
  const std::string targets = xclip_out("TARGETS");
  for (const char* t : {"TARGETS", "TIMESTAMP", "UTF8_STRING", "text/html", "application/x-tavrin-test"}) {
    EXPECT_NE(targets.find(t), std::string::npos) << t << " in " << targets;
  }
  // Read again from our own offer, 32-bit form included.
  auto again = clipboard.save_contents({.bytes = 1 << 20, .time = 2s});
  ASSERT_TRUE(again.ok()) << again.error().display();
  EXPECT_EQ(again->items, expected);
  auto text = clipboard.get_text();
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, forms[0].data);
}

TEST_F(X11ClipboardTest, SaveLimitsAndChunkedForms) {
  // Small chunks: each form travels in INCR chunks both ways between two clipboards of ours.
  X11Clipboard first(X11Clipboard::Options{1000, 1000ms});
  X11Clipboard second(X11Clipboard::Options{1000, 1000ms});
  std::string image(20'000, '\0');
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>(i * 31);
  const platform::ClipboardContents entry{.items = {{"image/png", "image/png", 8, image},
                                                    {"text/uri-list", "text/uri-list", 8, "file:///tmp/a.png\r\n"}},
                                          .over_limit = false};
  ASSERT_TRUE(first.restore_contents(entry).ok());
  auto saved = second.save_contents({.bytes = 1 << 20, .time = 2s});
  ASSERT_TRUE(saved.ok()) << saved.error().display();
  EXPECT_EQ(saved->items, entry.items);
  EXPECT_EQ(xclip_out("image/png"), image);

  // Over the byte limit, in the INCR answer or in a whole one; over the time limit.
  for (size_t limit : {size_t{10'000}, image.size() + 5}) {
    auto over = second.save_contents({.bytes = limit, .time = 2s});
    ASSERT_TRUE(over.ok()) << over.error().display();
    EXPECT_TRUE(over->over_limit) << limit;
    EXPECT_TRUE(over->items.empty());
  }
  auto late = second.save_contents({.bytes = 1 << 20, .time = 0ms});
  ASSERT_TRUE(late.ok()) << late.error().display();
  EXPECT_TRUE(late->over_limit);
  // A given-up INCR answer does not spill into the next read.
  auto read = second.save_contents({.bytes = 1 << 20, .time = 2s});
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->items, entry.items);

  // An entry without forms cannot be put; an empty clipboard has nothing to save.
  EXPECT_FALSE(first.restore_contents({}).ok());
  std::string error;
  auto fresh = XvfbServer::start(&error);
  ASSERT_NE(fresh, nullptr) << error;
  X11Clipboard alone;
  auto nothing = alone.save_contents({.bytes = 1 << 20, .time = 2s});
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error().display(), kNotAvailable);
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
