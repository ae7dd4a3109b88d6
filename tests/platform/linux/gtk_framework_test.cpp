// Guards the GTK framework's main-thread contract on a private X server: waits that time out
// leave their late work safe, exceptions stop at the main loop, the box and the tray after the
// loop has ended, and the tray icon file's errors.
#include "platform/linux/gtk_framework.h"

#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "base/thread_checks.h"
#include "support/test_basics.h"
#include "support/x_server.h"

namespace tavrin {
namespace {

using namespace std::chrono_literals;

class GtkFrameworkTest : public testing::XvfbSuite {
 protected:
  void SetUp() override {
    XvfbSuite::SetUp();
    if (HasFatalFailure()) return;
    gdk_set_allowed_backends("x11");
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
  }

  platform::GtkFrameworkOptions options(std::chrono::milliseconds wait = 5s) {
    platform::GtkFrameworkOptions o;
    o.web_data_dir = dir.path() / "data";
    o.web_cache_dir = dir.path() / "cache";
    o.tray_icon_dir = dir.path() / "tray";
    o.main_thread_wait = wait;
    return o;
  }

  // Runs the main loop (this thread's) until `done` holds; false after 10 s.
  static bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(1ms);
    }
    return true;
  }
  static void pump_pending() {
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
  }

  testing::ScopedEnv no_a11y{"NO_AT_BRIDGE", "1"};
  testing::TempDir dir;
  MainThreadScope main_thread;
};

// The main loop is busy (this thread does not run it) while another thread waits: the wait
// gives up, and the work runs later, once the loop runs, touching only what it owns (under
// AddressSanitizer, a reference to the waiter's stack would show as a use after return).
TEST_F(GtkFrameworkTest, AWaitThatTimesOutLeavesTheLateWorkSafe) {
  platform::GtkFramework fw(options(100ms));
  platform::WindowConfig probe;
  probe.label = "probe";
  probe.url = "index.html";
  probe.visible = false;
  ASSERT_TRUE(fw.create_window(probe).ok());

  auto seen = std::make_shared<std::vector<std::string>>();
  std::optional<Status> waited;
  std::optional<Result<bool>> visible;
  std::thread worker([&] {
    std::string text = "from the worker's stack";
    waited = fw.run_on_main_thread([seen, text] { seen->push_back(text); }, 50ms);
    visible = fw.is_window_visible("probe");
  });
  worker.join();
  ASSERT_FALSE(waited->ok());
  EXPECT_EQ(waited->error().display(), "the main loop did not answer within 50 ms");
  ASSERT_FALSE(visible->ok());
  EXPECT_EQ(visible->error().display(), "the main loop did not answer within 100 ms");
  EXPECT_TRUE(seen->empty());
  pump_pending();
  EXPECT_EQ(*seen, std::vector<std::string>{"from the worker's stack"});

  // With the loop running, the same query is answered.
  std::optional<Result<bool>> answered;
  std::atomic<bool> asked{false};
  std::thread asker([&] {
    answered = fw.is_window_visible("probe");
    asked = true;
  });
  EXPECT_TRUE(pump_until([&] { return asked.load(); }));
  asker.join();
  ASSERT_TRUE(answered->ok());
  EXPECT_FALSE(**answered);
  EXPECT_EQ(fw.is_window_visible("nope").error().display(), "window not found: nope");
}

TEST_F(GtkFrameworkTest, AThrowingPieceOfWorkIsLoggedAndReachesItsWaiter) {
  platform::GtkFramework fw(options());
  auto log = testing::CapturedLog::install();
  std::vector<int> ran;
  ASSERT_TRUE(fw.post_to_main_thread([] { throw std::runtime_error("posted boom"); }));
  ASSERT_TRUE(fw.post_to_main_thread([&] { ran.push_back(2); }));
  pump_pending();
  EXPECT_EQ(ran, std::vector<int>{2});
  EXPECT_TRUE(log->contains("Main-thread work failed: posted boom"));

  std::optional<Status> waited;
  std::atomic<bool> answered{false};
  std::thread worker([&] {
    waited = fw.run_on_main_thread([] { throw std::runtime_error("waited boom"); });
    answered = true;
  });
  EXPECT_TRUE(pump_until([&] { return answered.load(); }));
  worker.join();
  ASSERT_FALSE(waited->ok());
  EXPECT_EQ(waited->error().display(), "main-thread work failed: waited boom");
  // On the main thread itself: at once, under the same contract.
  EXPECT_EQ(fw.run_on_main_thread([] { throw std::runtime_error("here"); }).error().display(),
            "main-thread work failed: here");
  log->uninstall();
}

// After the loop has ended (a quit), the main thread can still tell the user something in a
// box: the dictations lost at quit are told that way. Another thread's box is dropped then.
TEST_F(GtkFrameworkTest, AMessageBoxAfterTheLoopEndedStillShowsOnTheMainThread) {
  platform::GtkFramework fw(options());
  g_idle_add([](gpointer data) -> gboolean {
    static_cast<platform::GtkFramework*>(data)->exit(0);
    return G_SOURCE_REMOVE;
  }, &fw);
  EXPECT_EQ(fw.run([] {}), 0);

  std::string shown;
  // Inside the box's own loop: read its text, then answer it as a user would.
  guint answer = g_timeout_add(20, [](gpointer data) -> gboolean {
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w != nullptr; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
      gchar* text = nullptr;
      g_object_get(w->data, "text", &text, nullptr);
      *static_cast<std::string*>(data) = text ? text : "";
      g_free(text);
      gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(windows);
    return G_SOURCE_CONTINUE;
  }, &shown);
  std::thread worker([&] { fw.message_dialog("Tavrin", "from a worker", platform::MessageKind::Error); });
  worker.join();
  fw.message_dialog("Tavrin", "2 dictée(s) perdue(s)", platform::MessageKind::Error);
  g_source_remove(answer);
  EXPECT_EQ(shown, "2 dictée(s) perdue(s)");
}

// The box at exit runs a loop of its own: a quit that comes meanwhile (the tray's, from a
// worker) ends nothing and says nothing, and the tray taken away before it runs no item.
TEST_F(GtkFrameworkTest, WhileTheBoxAtExitIsOpenASecondQuitAndTheRemovedTrayDoNothing) {
  platform::GtkFramework fw(options());
  std::vector<std::string> items;
  GtkMenuItem* quit_item = nullptr;
  EXPECT_EQ(fw.run([&] {
    platform::TrayConfig tray;
    tray.items = {{"toggle", "Démarrer/Arrêter"}, {"quit", "Quitter"}};
    tray.on_item = [&items](const std::string& id) { items.push_back(id); };
    ASSERT_TRUE(fw.create_tray(tray).ok());
    g_idle_add([](gpointer data) -> gboolean {
      static_cast<platform::GtkFramework*>(data)->exit(0);
      return G_SOURCE_REMOVE;
    }, &fw);
  }), 0);
  // The tray's menu is a popup of its own; its last item is "Quitter".
  GList* windows = gtk_window_list_toplevels();
  for (GList* w = windows; w != nullptr; w = w->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(w->data));
    if (child == nullptr || !GTK_IS_MENU(child)) continue;
    GList* entries = gtk_container_get_children(GTK_CONTAINER(child));
    if (GList* last = g_list_last(entries)) quit_item = GTK_MENU_ITEM(g_object_ref(last->data));
    g_list_free(entries);
  }
  g_list_free(windows);
  ASSERT_NE(quit_item, nullptr);
  gtk_menu_item_activate(quit_item);
  EXPECT_EQ(items, std::vector<std::string>{"quit"});

  fw.remove_tray();
  gtk_menu_item_activate(quit_item);
  g_object_unref(quit_item);
  EXPECT_EQ(items, std::vector<std::string>{"quit"}) << "an item of the removed tray ran";

  // A worker quits once the box shows; the box is answered once that quit's work has reached
  // the box's loop.
  struct Scene {
    std::atomic<bool> box_open{false};
    std::atomic<bool> quit_reached_loop{false};
  } scene;
  int criticals = 0;
  const guint handler = g_log_set_handler(
      "Gtk", static_cast<GLogLevelFlags>(G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION),
      [](const gchar*, GLogLevelFlags, const gchar*, gpointer count) { ++*static_cast<int*>(count); }, &criticals);
  guint watch = g_timeout_add(10, [](gpointer data) -> gboolean {
    auto* scene = static_cast<Scene*>(data);
    GList* tops = gtk_window_list_toplevels();
    for (GList* w = tops; w != nullptr; w = w->next) {
      if (!GTK_IS_MESSAGE_DIALOG(w->data) || !gtk_widget_get_visible(GTK_WIDGET(w->data))) continue;
      scene->box_open = true;
      if (scene->quit_reached_loop) gtk_dialog_response(GTK_DIALOG(w->data), GTK_RESPONSE_OK);
    }
    g_list_free(tops);
    return G_SOURCE_CONTINUE;
  }, &scene);
  std::thread second_quit([&] {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (!scene.box_open && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(1ms);
    fw.exit(0);
    g_idle_add([](gpointer data) -> gboolean {
      static_cast<Scene*>(data)->quit_reached_loop = true;
      return G_SOURCE_REMOVE;
    }, &scene);
  });
  fw.message_dialog("Tavrin", "1 dictée(s) perdue(s)", platform::MessageKind::Error);
  second_quit.join();
  g_source_remove(watch);
  g_log_remove_handler("Gtk", handler);
  EXPECT_TRUE(scene.quit_reached_loop.load());
  EXPECT_EQ(criticals, 0);
}

TEST_F(GtkFrameworkTest, TheTrayIconFileIsWrittenOrItsFailureToldWithItsCause) {
  const auto icon = dir.path() / "tray" / "icon.png";
  ASSERT_TRUE(platform::write_tray_icon(icon, std::string("\x89PNG\r\n\x1a\n", 8)).ok());
  std::ifstream in(icon, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string("\x89PNG\r\n\x1a\n", 8));

  std::ofstream(dir.path() / "file") << "not a folder";
  auto blocked = platform::write_tray_icon(dir.path() / "file" / "icon.png", "png");
  ASSERT_FALSE(blocked.ok());
  EXPECT_NE(blocked.error().display().find("Not a directory"), std::string::npos) << blocked.error().display();
}

}  // namespace
}  // namespace tavrin
