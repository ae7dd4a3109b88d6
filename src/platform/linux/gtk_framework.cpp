// GTK 3 + WebKitGTK 4.1 desktop framework: the main loop and its thread, posting work to it,
// the window look-up, ending and restarting the process.
#include "platform/linux/gtk_framework.h"

#include <gtk/gtk.h>
#include <unistd.h>

#include <cerrno>

#include "base/logging.h"
#include "base/thread_checks.h"
#include "platform/linux/gtk_framework_private.h"
#include "platform/linux/linux_process.h"

namespace tavrin::platform {

gboolean Callbacks::invoke(gpointer data) {
  std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
  (void)Framework::run_main_thread_work(*work);
  return G_SOURCE_REMOVE;
}

void prepare_web_engine_environment() {
  // Our pages are small: painting them on the CPU is as fast as on the GPU, and where the GL is
  // software (no GPU, remote or virtual sessions) it halves the first paint and spares the web
  // process ~50 MB. A value set by the user ("0" keeps GPU painting) is left alone.
  g_setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", FALSE);
  // WebKit's system memory monitor wakes every few seconds all day to read /proc/meminfo and the
  // cgroup files; the web processes watch their own memory instead (below). Left to the user too.
  g_setenv("WEBKIT_DISABLE_MEMORY_PRESSURE_MONITOR", "1", FALSE);
}

GtkFramework::GtkFramework(GtkFrameworkOptions options)
    : options_(std::move(options)), main_thread_(std::this_thread::get_id()) {
  context_ = Callbacks::new_web_context(*this);
}

GtkFramework::~GtkFramework() {
  if (context_ != nullptr) g_object_unref(static_cast<WebKitWebContext*>(context_));
}

int GtkFramework::run(std::function<void()> setup) {
  MainThreadScope main_thread;
  post(std::move(setup));
  if (!quitting_) gtk_main();  // set-up may already have ended it
  return exit_code_.load();
}

void GtkFramework::post(std::function<void()> work) {
  auto* data = new std::function<void()>(std::move(work));
  if (on_main()) {
    g_main_context_invoke(nullptr, Callbacks::invoke, data);
  } else {
    // Always queued for the main loop: g_main_context_invoke would run it right here, on the
    // wrong thread, whenever no loop holds the context (before the loop starts, after it ends).
    g_idle_add_full(G_PRIORITY_DEFAULT, Callbacks::invoke, data, nullptr);
  }
}

std::shared_ptr<GtkFramework::Window> GtkFramework::find(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second;
}

Status GtkFramework::window_op(std::string_view label, std::function<void(Window&)> op) {
  auto w = find(label);
  if (!w) return no_window(label);
  if (on_main()) {
    if (w->window != nullptr) op(*w);
  } else {
    post([w, op = std::move(op)] {
      if (w->window != nullptr) op(*w);
    });
  }
  return {};
}

Status GtkFramework::open_path(const std::filesystem::path& path) { return spawn_detached({"xdg-open", path.string()}); }

std::filesystem::path GtkFramework::resource_dir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path(ec) : exe.parent_path();
}

bool GtkFramework::post_to_main_thread(std::function<void()> work) {
  if (quitting_) return false;
  post(std::move(work));
  return true;
}

void GtkFramework::end_main_loop(int code, bool restart) {
  if (quitting_.exchange(true)) return;
  exit_code_ = code;
  restart_asked_ = restart;
  flush_logging();
  // Only the loop of run() is ended: a box's own loop after it (gtk_main_level() 0 then) is not.
  auto quit = [] {
    if (gtk_main_level() > 0) gtk_main_quit();
  };
  if (on_main()) {
    quit();
  } else {
    post(quit);
  }
}

void GtkFramework::exit(int code) { end_main_loop(code, false); }

// The loop ends first, as for an exit: the program's work at exit (the rows kept for the next
// start) is done before the new program takes the process over.
void GtkFramework::restart() { end_main_loop(0, true); }

void GtkFramework::start_again_if_restarting() {
  if (!restart_asked_) return;
  flush_logging();
  std::vector<char*> args;
  for (auto& a : options_.argv) args.push_back(a.data());
  args.push_back(nullptr);
  execv("/proc/self/exe", args.data());
  log_error("tavrin_lib", "Restart failed: {}", os_error_message(errno));
  flush_logging();
}

}  // namespace tavrin::platform
