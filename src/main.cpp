// The program: one instance per user, the desktop framework on GTK/WebKitGTK, the set-up hook.
#include <fmt/format.h>
#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "app/app_config.h"
#include "app/assets.h"
#include "app/page_bridge.h"
#include "app/single_instance.h"
#include "app/updater.h"
#include "base/clock.h"
#include "base/logging.h"
#include "base/thread_checks.h"
#include "dictation/hotkey_watcher.h"
#include "platform/linux/gtk_framework.h"
#include "platform/linux/linux_process.h"
#include "platform/linux/mpris_media_control.h"
#include "platform/linux/pulse_capture.h"
#include "platform/linux/x11_clipboard.h"
#include "platform/linux/x11_hotkey_source.h"
#include "platform/linux/xtest_key_injector.h"
#include "platform/platform.h"
#include "program/startup.h"
#include "program/wiring.h"
#include "runtime/tasks.h"
#include "storage/database.h"
#include "transcription/gpu_devices.h"
#include "transcription/model_download.h"

namespace {

using namespace tavrin;

// The fixed description of the application, built on a thread with an 8 MiB stack.
struct AppContext {
  platform::WindowConfig main_window;
  UpdaterSettings updater;
  std::string icon_png;
};

// The error says why the configuration thread could not run.
Status build_app_context(AppContext& out) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 8u << 20);
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        auto* ctx = static_cast<AppContext*>(arg);
        ctx->main_window = main_window_config();
        ctx->updater = updater_settings();
        if (const auto* icon = find_asset(embedded_assets(), "/app-icon.png"); icon && icon->path == "/app-icon.png") {
          auto png = decompress_asset(*icon);
          if (png.ok()) ctx->icon_png = std::move(png).value();
        }
        return nullptr;
      },
      &out);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    return AppError::other(fmt::format("unable to create thread with 8MiB stack: {}", platform::os_error_message(rc)));
  }
  pthread_join(thread, nullptr);
  return {};
}

platform::PageResponse serve_page(std::string_view path) {
  AssetResponse a = serve_asset(embedded_assets(), path);
  platform::PageResponse r;
  r.status = a.status;
  r.mime = a.mime;
  r.body = std::move(a.body);
  if (a.content_security_policy) r.headers.emplace_back("Content-Security-Policy", *a.content_security_policy);
  r.headers.emplace_back("Cache-Control", "no-store");
  return r;
}

// The model download's sources: the hosted files, or those of the JSON file TAVRIN_MODEL_SOURCES
// names (a test installation serving its own copies; the size and digest checks stay). A file
// that cannot be read stops the start rather than fall back to the hosted files unnoticed.
Result<DownloadSettings> model_download_settings() {
  const char* path = g_getenv("TAVRIN_MODEL_SOURCES");
  if (path == nullptr) return DownloadSettings::builtin();
  gchar* text = nullptr;
  gsize length = 0;
  GError* error = nullptr;
  if (!g_file_get_contents(path, &text, &length, &error)) {
    auto failure = AppError::other(fmt::format("Unable to read the model sources {}: {}", path, error->message));
    g_error_free(error);
    return failure;
  }
  auto parsed = download_settings_from_json(std::string_view(text, length));
  g_free(text);
  if (!parsed.ok()) return AppError::other(fmt::format("{} ({})", parsed.error().display(), path));
  return std::move(parsed).value();
}

// The application's description, then the model sources; the first failure's text.
Result<DownloadSettings> read_configuration(AppContext& context) {
  if (auto built = build_app_context(context); !built.ok()) return built.error();
  return model_download_settings();
}

std::filesystem::path cache_dir() {
  return std::filesystem::path(g_get_user_cache_dir()) / "tavrin";
}

// The single-instance lock; a lock that cannot be taken is only a warning.
InstanceLock take_instance_lock() {
  InstanceLock lock = acquire_instance_lock(instance_lock_path());
  if (lock.state == InstanceLock::State::Failed) {
    startup_warning(fmt::format("Single-instance lock failed: {}", lock.error));
  }
  return lock;
}

// Another instance runs: its message box (or, without a display, the line on standard error).
// Returns the exit code.
int tell_already_running(bool has_display) {
  if (has_display) {
    GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s",
                                            std::string(kAlreadyRunningText).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(kAlreadyRunningTitle).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  } else {
    std::fprintf(stderr, "%s\n", std::string(kAlreadyRunningText).c_str());
  }
  return 0;
}

int refuse_without_display() {
  std::fprintf(stderr,
               "Tavrin needs a graphical X11 session: no display could be opened (DISPLAY is %s).\n",
               g_getenv("DISPLAY") ? g_getenv("DISPLAY") : "not set");
  return 1;
}

// The framework's options; the pages' calls go to `bridge` once it exists.
platform::GtkFrameworkOptions framework_options(const AppContext& context, const std::vector<std::string>& args,
                                                std::unique_ptr<PageBridge>& bridge) {
  platform::GtkFrameworkOptions options;
  options.serve = serve_page;
  options.web_data_dir = app_data_dir() / "webview";
  options.web_cache_dir = cache_dir() / "webview";
  options.tray_icon_dir = g_getenv("XDG_RUNTIME_DIR") ? std::filesystem::path(g_getenv("XDG_RUNTIME_DIR")) : cache_dir();
  options.tray_icon_png = context.icon_png;
  options.automation = std::find(args.begin() + 1, args.end(), "--automation") != args.end();
  options.argv = args;
  // End-to-end tests answer the file dialogs from a file of queued paths (see dialog_answers.h).
  if (const char* answers = g_getenv("TAVRIN_DIALOG_ANSWERS"); answers && *answers) options.dialog_answers = answers;
  options.on_page_call = [&bridge](platform::PageCall call) {
    if (bridge) {
      bridge->handle(std::move(call));
    } else if (call.reply) {
      call.reply(false, "\"the application is starting\"");
    }
  };
  return options;
}

// The Linux implementations of the platform services.
platform::Platform linux_services(platform::Framework& framework) {
  return platform::Platform{framework,
                            std::make_shared<platform::PulseAudioHost>(),
                            std::make_shared<platform::MprisMediaControl>(),
                            std::make_shared<platform::X11Clipboard>(),
                            std::make_shared<platform::XTestKeyInjector>(),
                            std::make_shared<platform::X11HotkeySource>(),
                            std::make_shared<GgmlGpuDevices>()};
}

UpdaterOptions updater_options(const UpdaterSettings& settings) {
  UpdaterOptions options;
  options.endpoint = settings.endpoint;
  options.pubkey = settings.pubkey;
  options.current_version = std::string(kAppVersion);
  if (const char* endpoint = g_getenv("TAVRIN_UPDATE_ENDPOINT")) options.endpoint = endpoint;
  if (const char* ca = g_getenv("TAVRIN_UPDATE_CA_FILE")) options.ca_file = ca;
  return options;
}

// What the set-up hook is given: the window icon, the tray's commands (run on a task) and the
// shortcut watcher's start, which keeps the watcher in `watcher`.
SetupOptions setup_options(const AppContext& context, Dispatcher& dispatcher, ThreadPoolRuntime& tasks,
                           std::unique_ptr<HotkeyWatcherThread>& watcher) {
  SetupOptions setup;
  setup.app_icon_png = context.icon_png;
  setup.tray.run_command = [&dispatcher, &tasks](std::string command) {
    tasks.spawn([&dispatcher, command] {
      Call call;
      call.command = command;
      dispatcher.run_now(std::move(call));
    });
  };
  setup.start_shortcut_watcher = [&watcher](AppHandle& handle, RuntimeHandle runtime,
                                            std::shared_ptr<HotkeyMailbox> requests, std::string hotkey,
                                            HotkeyMode mode) -> Status {
    try {
      watcher = start_hotkey_watcher(handle, std::move(requests), hotkey_tasks(handle, std::move(runtime)),
                                     std::move(hotkey), mode);
    } catch (const std::system_error& e) {
      return AppError::other(e.what());
    }
    return {};
  };
  return setup;
}

// The main loop, the set-up hook first; a fatal set-up failure ends the process there. At the
// loop's end the dictations are closed and the shortcut watcher stopped, the unsaved rows are kept (or their loss
// told), then the program starts again when a restart was asked, or the process exits with the loop's code.
[[noreturn]] void run_until_exit(platform::GtkFramework& framework, AppHandle& app, Dispatcher& dispatcher,
                                 SetupOptions setup, const std::function<void()>& stop_shortcut_watcher) {
  std::optional<SetupResult> running;
  int code = framework.run([&] {
    auto outcome = setup_app(app, dispatcher, std::move(setup));
    if (auto* failure = std::get_if<SetupFailure>(&outcome)) _exit(report_fatal_startup_failure(framework, *failure, true));
    running.emplace(std::move(std::get<SetupResult>(outcome)));
  });
  finish_after_main_loop(app, running ? running->runtime : nullptr, running ? running->db : nullptr,
                         stop_shortcut_watcher);
  _exit(code);
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tavrin;
  std::vector<std::string> args(argv, argv + argc);
  platform::prepare_web_engine_environment();
  gdk_set_allowed_backends("x11");

  InstanceLock lock = take_instance_lock();
  const bool has_display = gtk_init_check(&argc, &argv);
  if (lock.state == InstanceLock::State::HeldElsewhere) return tell_already_running(has_display);
  if (!has_display) return refuse_without_display();

  // A configuration that cannot be read is reported once the framework can show it.
  AppContext context;
  Result<DownloadSettings> downloads = read_configuration(context);

  MainThreadScope main_thread;
  ThreadPoolRuntime tasks;
  SystemClock clock;
  std::unique_ptr<PageBridge> bridge;
  platform::GtkFramework framework(framework_options(context, args, bridge));
  if (!downloads.ok()) return report_fatal_configuration_failure(framework, downloads.error().display());

  AppHandle app(linux_services(framework), tasks, clock, tasks.timers());
  Dispatcher dispatcher(app);
  register_all_commands(dispatcher, std::move(downloads).value());
  Updater updater(updater_options(context.updater));
  bridge = std::make_unique<PageBridge>(app, dispatcher, updater);

  framework.set_close_handler([&framework](const std::string& label) { return handle_close_request(framework, label); });
  if (auto s = framework.create_window(context.main_window); !s.ok()) {
    return report_fatal_configuration_failure(framework,
                                              fmt::format("error while running tavrin application: {}", s.error().display()));
  }

  std::unique_ptr<HotkeyWatcherThread> watcher;  // stopped once the main loop has ended
  run_until_exit(framework, app, dispatcher, setup_options(context, dispatcher, tasks, watcher),
                 [&watcher] { watcher.reset(); });
}
