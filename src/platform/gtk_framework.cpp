// GTK 3 + WebKitGTK 4.1 desktop framework: windows, web views, pages scheme, bridge, tray, dialogs.
#include "platform/gtk_framework.h"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <fcntl.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cerrno>
#include <cmath>
#include <future>
#include <nlohmann/json.hpp>

#include "app/logging.h"
#include "app/thread_checks.h"
#include "platform/dialog_answers.h"
#include "platform/linux_process.h"
#include "platform/navigation_policy.h"
#include "platform/webkit_page_api.h"

namespace tavrin::platform {

namespace {
constexpr int kResizeBorder = 6;
Status no_window(std::string_view label) { return AppError::other(fmt::format("window not found: {}", label)); }
}  // namespace

struct GtkFramework::Window {
  GtkFramework* owner = nullptr;
  WindowConfig config;
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;
  std::map<uint64_t, std::string> listeners;  // guarded by owner->mutex_
  // The last primary-button press in the page, for a drag the page asks for.
  bool has_press = false;
  guint32 press_time = 0;
  double press_x = 0, press_y = 0;
  bool maximized = false;
  bool minimized = false;
};

struct GtkFramework::Tray {
  AppIndicator* indicator = nullptr;
  GtkWidget* menu = nullptr;
  TrayConfig config;
};

struct Callbacks {
  // Every piece of main-thread work runs here, under the framework's contract: an exception
  // stops at this C callback instead of unwinding through the main loop.
  static gboolean invoke(gpointer data) {
    std::unique_ptr<std::function<void()>> work(static_cast<std::function<void()>*>(data));
    (void)Framework::run_main_thread_work(*work);
    return G_SOURCE_REMOVE;
  }

  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
    auto* w = static_cast<GtkFramework::Window*>(data);
    std::function<bool(const std::string&)> handler;
    {
      std::lock_guard lock(w->owner->mutex_);
      handler = w->owner->close_handler_;
    }
    return handler && handler(w->config.label) ? TRUE : FALSE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<GtkFramework::Window*>(data);
    std::lock_guard lock(w->owner->mutex_);
    w->window = nullptr;
    w->view = nullptr;
    w->owner->windows_.erase(w->config.label);
  }

  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
    auto* w = static_cast<GtkFramework::Window*>(data);
    w->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    w->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    return FALSE;
  }

  // Undecorated resizable windows are resized from a thin border along their edges.
  static gboolean on_press(GtkWidget* widget, GdkEventButton* e, gpointer data) {
    auto* w = static_cast<GtkFramework::Window*>(data);
    if (e->type != GDK_BUTTON_PRESS || e->button != 1) return FALSE;
    w->has_press = true;
    w->press_time = e->time;
    w->press_x = e->x_root;
    w->press_y = e->y_root;
    if (!w->config.resizable || w->config.decorations || w->maximized) return FALSE;
    int width = gtk_widget_get_allocated_width(widget), height = gtk_widget_get_allocated_height(widget);
    bool left = e->x < kResizeBorder, right = e->x >= width - kResizeBorder;
    bool top = e->y < kResizeBorder, bottom = e->y >= height - kResizeBorder;
    if (!(left || right || top || bottom)) return FALSE;
    GdkWindowEdge edge = top ? (left ? GDK_WINDOW_EDGE_NORTH_WEST : right ? GDK_WINDOW_EDGE_NORTH_EAST : GDK_WINDOW_EDGE_NORTH)
                         : bottom ? (left ? GDK_WINDOW_EDGE_SOUTH_WEST : right ? GDK_WINDOW_EDGE_SOUTH_EAST : GDK_WINDOW_EDGE_SOUTH)
                         : left   ? GDK_WINDOW_EDGE_WEST
                                  : GDK_WINDOW_EDGE_EAST;
    gtk_window_begin_resize_drag(GTK_WINDOW(w->window), edge, 1, static_cast<gint>(e->x_root),
                                 static_cast<gint>(e->y_root), e->time);
    return TRUE;
  }

  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_COMMITTED) return;
    auto* w = static_cast<GtkFramework::Window*>(data);
    std::lock_guard lock(w->owner->mutex_);
    w->listeners.clear();  // a new document subscribes anew
  }

  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    auto* w = static_cast<GtkFramework::Window*>(data);
    log_error("tavrin_lib", "The page of window {} stopped ({}); reloading it", w->config.label,
              reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
    webkit_web_view_reload(view);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
      // Only here does the engine tell a frame's document from the window's own: the
      // navigation action of an <iframe> looks like any other load of our pages.
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      const bool main_frame = webkit_response_policy_decision_is_main_frame_main_resource(response);
      if (decide_document(uri ? uri : "", main_frame) == NavigationVerdict::Allow) return FALSE;
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;
    }
    auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    bool gesture = webkit_navigation_action_is_user_gesture(action) ||
                   type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
    auto verdict = decide_navigation(target, gesture);
    if (verdict == NavigationVerdict::Allow && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    if (verdict == NavigationVerdict::OpenExternally) {
      auto status = spawn_detached({"xdg-open", std::string(target)});
      if (!status.ok()) log_warn("tavrin_lib", "Failed to open {}: {}", target, status.error().display());
    }
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }

  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data) {
    auto* w = static_cast<GtkFramework::Window*>(data);
    // A member's whole text, so that nothing downstream sees a shorter name than the page
    // sent: a NUL inside it stays, and a lone UTF-16 surrogate (which the conversion to UTF-8
    // would drop with the rest of the text) becomes U+FFFD first.
    bool unreadable = false;
    auto member = [&](const char* key) {
      std::string out;
      JSCValue* v = jsc_value_object_get_property(value, key);
      if (v != nullptr && jsc_value_is_string(v)) {
        JSCValue* to_well_formed = jsc_context_evaluate(jsc_value_get_context(v), "(s) => s.toWellFormed()", -1);
        JSCValue* text = to_well_formed != nullptr && jsc_value_is_function(to_well_formed)
                             ? jsc_value_function_call(to_well_formed, JSC_TYPE_VALUE, v, G_TYPE_NONE)
                             : nullptr;
        if (to_well_formed != nullptr) g_object_unref(to_well_formed);
        if (text != nullptr && jsc_value_is_string(text)) {
          g_object_unref(v);
          v = text;
        } else {
          if (text != nullptr) g_object_unref(text);
          unreadable = true;
        }
        if (GBytes* bytes = unreadable ? nullptr : jsc_value_to_string_as_bytes(v)) {
          gsize size = 0;
          const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
          if (data != nullptr) out.assign(data, size);
          g_bytes_unref(bytes);
        }
      }
      if (v != nullptr) g_object_unref(v);
      return out;
    };
    const char* page = w->view ? webkit_web_view_get_uri(w->view) : nullptr;
    if (!is_own_origin(member("origin")) || page == nullptr || !is_own_page(page) || !w->owner->options_.on_page_call) {
      webkit_script_message_reply_return_error_message(reply, "refused");
      return TRUE;
    }
    PageCall call;
    call.window = w->config.label;
    call.command = member("cmd");
    call.args_json = member("args");
    if (unreadable) {
      webkit_script_message_reply_return_error_message(reply, "the call's text could not be read");
      return TRUE;
    }
    JSCContext* context = jsc_value_get_context(value);
    g_object_ref(context);
    webkit_script_message_reply_ref(reply);
    GtkFramework* owner = w->owner;
    call.reply = [owner, context, reply](bool resolved, std::string json_text) {
      std::string text = resolved ? fmt::format("{{\"ok\":true,\"value\":{}}}", json_text)
                                  : fmt::format("{{\"ok\":false,\"error\":{}}}", json_text);
      auto answer = [context, reply, text] {
        JSCValue* v = jsc_value_new_string(context, text.c_str());
        webkit_script_message_reply_return_value(reply, v);
        g_object_unref(v);
        webkit_script_message_reply_unref(reply);
        g_object_unref(context);
      };
      owner->post(std::move(answer));
    };
    owner->options_.on_page_call(std::move(call));
    return TRUE;
  }

  static void on_scheme(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkFramework*>(data);
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (uri == nullptr || !is_own_page(uri) || !self->options_.serve) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not a page of this application");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const char* path = webkit_uri_scheme_request_get_path(request);
    PageResponse r = self->options_.serve(path && *path ? path : "/");
    GBytes* bytes = g_bytes_new(r.body.data(), r.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(r.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(r.status), nullptr);
    // The headers replace the whole set, the content type included: it goes in both.
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Type", r.mime.c_str());
    for (const auto& [name, value] : r.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_response_set_content_type(response, r.mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data) {
    auto self = static_cast<GtkFramework*>(data)->find("main");
    return self ? self->view : nullptr;
  }

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Tavrin");
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
  }

  static void on_tray_item(GtkMenuItem* item, gpointer data) {
    auto* tray = static_cast<GtkFramework::Tray*>(data);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tavrin-id"));
    if (id != nullptr && tray->config.on_item) tray->config.on_item(id);
  }
};

Status write_tray_icon(const std::filesystem::path& path, std::string_view png) {
  auto failed = [&path](int code) {
    return AppError::other(fmt::format("{}: {}", path.string(), os_error_text(std::error_code(code, std::generic_category()))));
  };
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return AppError::other(fmt::format("{}: {}", path.parent_path().string(), os_error_text(ec)));
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return failed(errno);
  size_t done = 0;
  while (done < png.size()) {
    ssize_t n = ::write(fd, png.data() + done, png.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      const int code = n < 0 ? errno : EIO;
      ::close(fd);
      return failed(code);
    }
    done += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && errno != EINTR) return failed(errno);
  return {};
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
  std::error_code ec;
  std::filesystem::create_directories(options_.web_data_dir, ec);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", options_.web_data_dir.c_str(), "base-cache-directory", options_.web_cache_dir.c_str(),
      nullptr);
  // Each memory check of a web or network process reads all of /proc/self/smaps on its main
  // thread; our pages are small and local, so every two minutes instead of every 30 s.
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_poll_interval(pressure, 120.0);
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  auto* context = WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data, "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  g_object_unref(data);
  // Local pages, no browsing: no back-forward page cache and a small memory cache.
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context, "tavrin", Callbacks::on_scheme, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tavrin");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tavrin");
  if (options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(Callbacks::on_automation_started), this);
  }
  context_ = context;
}

GtkFramework::~GtkFramework() {
  if (context_ != nullptr) g_object_unref(static_cast<WebKitWebContext*>(context_));
}

int GtkFramework::run(std::function<void()> setup) {
  MainThreadScope main_thread;
  post(std::move(setup));
  gtk_main();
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

bool GtkFramework::has_window(std::string_view label) { return find(label) != nullptr; }

Status GtkFramework::create_window(const WindowConfig& config) {
  if (!on_main()) {
    auto created = call_on_main_thread(*this, [this, config] { return create_window(config); }, options_.main_thread_wait);
    return created.ok() ? *created : created.error();
  }
  if (has_window(config.label)) return AppError::other(fmt::format("a window labelled `{}` already exists", config.label));
  auto w = std::make_shared<Window>();
  w->owner = this;
  w->config = config;

  GtkWindow* window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  w->window = GTK_WIDGET(window);
  gtk_window_set_title(window, config.title.c_str());
  gtk_window_set_decorated(window, config.decorations);
  auto width = static_cast<gint>(std::lround(config.width)), height = static_cast<gint>(std::lround(config.height));
  if (config.resizable) {
    gtk_window_set_default_size(window, width, height);
    if (config.min_width > 0 || config.min_height > 0) {
      GdkGeometry hints{};
      hints.min_width = static_cast<gint>(config.min_width);
      hints.min_height = static_cast<gint>(config.min_height);
      gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
  } else {
    gtk_window_set_resizable(window, FALSE);
    gtk_widget_set_size_request(w->window, width, height);
  }
  gtk_window_set_keep_above(window, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(window, config.skip_taskbar);
  gtk_window_set_skip_pager_hint(window, config.skip_taskbar);
  gtk_window_set_accept_focus(window, config.focusable);
  gtk_window_set_focus_on_map(window, config.focusable);
  if (config.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(w->window);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(w->window, visual);
    gtk_widget_set_app_paintable(w->window, TRUE);
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string signal = fmt::format("script-message-with-reply-received::{}", kBridgeHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(Callbacks::on_message), w.get());
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeHandler, kBridgeWorld);
  const char* allowed[] = {"tavrin://localhost/*", nullptr};
  std::string relay = relay_script();
  WebKitUserScript* relay_script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld,
      allowed, nullptr);
  webkit_user_content_manager_add_script(content, relay_script);
  webkit_user_script_unref(relay_script);
  std::string api = page_api_script(config.label);
  WebKitUserScript* api_script = webkit_user_script_new(api.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allowed, nullptr);
  webkit_user_content_manager_add_script(content, api_script);
  webkit_user_script_unref(api_script);

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_enable_developer_extras(settings, g_getenv("TAVRIN_DEVTOOLS") != nullptr);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, g_getenv("TAVRIN_PAGE_CONSOLE") != nullptr);
  bool automated = options_.automation;
  // Every window shows pages of our one origin: a later window's view shares the web process of
  // the first one instead of starting its own (each keeps its own content manager and settings,
  // so its label, bridge and grants stay its own).
  WebKitWebView* related = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [label, other] : windows_) {
      if (other->view != nullptr && (related == nullptr || label == "main")) related = other->view;
    }
  }
  if (related != nullptr) {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                           content, "settings", settings, nullptr));
  } else {
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, "settings", settings, "is-controlled-by-automation", automated,
                                           nullptr));
  }
  g_object_unref(settings);
  g_object_unref(content);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));

  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::on_delete), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(Callbacks::on_destroy), w.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(Callbacks::on_state), w.get());
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(Callbacks::on_press), w.get());
  g_signal_connect(w->view, "load-changed", G_CALLBACK(Callbacks::on_load_changed), w.get());
  g_signal_connect(w->view, "decide-policy", G_CALLBACK(Callbacks::on_decide_policy), w.get());
  g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(Callbacks::on_web_process_terminated), w.get());

  {
    std::lock_guard lock(mutex_);
    windows_.emplace(config.label, w);
  }
  std::string page = config.url;
  while (!page.empty() && page.front() == '/') page.erase(page.begin());
  webkit_web_view_load_uri(w->view, fmt::format("{}/{}", kOwnOrigin, page).c_str());
  gtk_widget_show(GTK_WIDGET(w->view));
  if (config.visible) gtk_widget_show(w->window);
  return {};
}

Status GtkFramework::show_window(std::string_view label) {
  return window_op(label, [](Window& w) { gtk_widget_show(w.window); });
}

Status GtkFramework::hide_window(std::string_view label) {
  return window_op(label, [](Window& w) { gtk_widget_hide(w.window); });
}

Status GtkFramework::focus_window(std::string_view label) {
  return window_op(label, [](Window& w) {
    if (gtk_window_get_accept_focus(GTK_WINDOW(w.window))) gtk_window_present(GTK_WINDOW(w.window));
  });
}

Status GtkFramework::set_window_size(std::string_view label, double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1) {
    return AppError::other(fmt::format("invalid window size {} x {}", width, height));
  }
  auto wi = static_cast<gint>(std::lround(width)), hi = static_cast<gint>(std::lround(height));
  auto apply = [wi, hi](Window& w) {
    if (!w.config.resizable) gtk_widget_set_size_request(w.window, wi, hi);
    gtk_window_resize(GTK_WINDOW(w.window), wi, hi);
  };
  // Under the runtime lock nothing waits for the main loop; otherwise the answer comes once the
  // page has the new size (the overlay draws its menu only in the grown window), or after 1 s.
  if (on_main() || runtime_lock_depth() > 0 || quitting_) return window_op(label, apply);
  auto w = find(label);
  if (!w) return no_window(label);
  auto resized = std::make_shared<std::promise<void>>();
  auto done = resized->get_future();
  post([w, wi, hi, apply, resized] {
    if (w->window == nullptr) {
      resized->set_value();
      return;
    }
    apply(*w);
    struct Wait {
      std::shared_ptr<std::promise<void>> resized;
      gint width, height;
      gulong handler = 0;
      guint timeout = 0;
      GtkWidget* view = nullptr;
      bool answered = false;
      void answer() {
        if (answered) return;
        answered = true;
        resized->set_value();
      }
    };
    auto* wait = new Wait{resized, wi, hi};
    // The wait keeps its own reference to the view: the window may be closed meanwhile.
    wait->view = GTK_WIDGET(g_object_ref(w->view));
    auto finish = [](Wait* state) {
      state->answer();
      if (state->handler != 0) g_signal_handler_disconnect(state->view, state->handler);
      if (state->timeout != 0) g_source_remove(state->timeout);
      g_object_unref(state->view);
      delete state;
    };
    GtkAllocation now;
    gtk_widget_get_allocation(wait->view, &now);
    if (gtk_widget_get_visible(w->window) == FALSE || (now.width == wi && now.height == hi)) {
      finish(wait);
      return;
    }
    static auto on_allocate = +[](GtkWidget*, GdkRectangle* a, gpointer data) {
      auto* state = static_cast<Wait*>(data);
      if (a->width != state->width || a->height != state->height) return;
      state->answer();
      g_signal_handler_disconnect(state->view, state->handler);
      state->handler = 0;
      g_source_remove(state->timeout);
      g_object_unref(state->view);
      delete state;
    };
    static auto on_timeout = +[](gpointer data) -> gboolean {
      auto* state = static_cast<Wait*>(data);
      state->answer();
      g_signal_handler_disconnect(state->view, state->handler);
      g_object_unref(state->view);
      delete state;
      return G_SOURCE_REMOVE;
    };
    wait->handler = g_signal_connect_after(wait->view, "size-allocate", G_CALLBACK(on_allocate), wait);
    wait->timeout = g_timeout_add(1000, on_timeout, wait);
  });
  done.wait_for(std::chrono::seconds(2));
  return {};
}

Status GtkFramework::set_window_position(std::string_view label, double x, double y) {
  auto xi = static_cast<gint>(std::lround(x)), yi = static_cast<gint>(std::lround(y));
  return window_op(label, [xi, yi](Window& w) { gtk_window_move(GTK_WINDOW(w.window), xi, yi); });
}

Result<bool> GtkFramework::is_window_visible(std::string_view label) {
  auto w = find(label);
  if (!w) return no_window(label).error();
  // The posted work owns its reference to the window: it may run after a wait that timed out.
  auto visible = [w]() -> bool { return w->window != nullptr && gtk_widget_get_visible(w->window); };
  if (on_main()) return visible();
  return call_on_main_thread(*this, visible, options_.main_thread_wait);
}

Status GtkFramework::set_window_focusable(std::string_view label, bool focusable) {
  return window_op(label, [focusable](Window& w) {
    gtk_window_set_accept_focus(GTK_WINDOW(w.window), focusable);
    gtk_window_set_focus_on_map(GTK_WINDOW(w.window), focusable);
  });
}

Status GtkFramework::minimize_window(std::string_view label) {
  return window_op(label, [](Window& w) { gtk_window_iconify(GTK_WINDOW(w.window)); });
}

Status GtkFramework::unminimize_window(std::string_view label) {
  return window_op(label, [](Window& w) { gtk_window_deiconify(GTK_WINDOW(w.window)); });
}

Status GtkFramework::toggle_maximize_window(std::string_view label) {
  return window_op(label, [](Window& w) {
    if (!w.config.resizable) return;
    if (w.maximized) {
      gtk_window_unmaximize(GTK_WINDOW(w.window));
    } else {
      gtk_window_maximize(GTK_WINDOW(w.window));
    }
  });
}

Status GtkFramework::close_window(std::string_view label) {
  return window_op(label, [](Window& w) { gtk_window_close(GTK_WINDOW(w.window)); });
}

Status GtkFramework::start_window_drag(std::string_view label) {
  return window_op(label, [](Window& w) {
    gint x = static_cast<gint>(w.press_x), y = static_cast<gint>(w.press_y);
    guint32 time = w.press_time;
    if (!w.has_press) {
      GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(w.window));
      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
      time = GDK_CURRENT_TIME;
    }
    gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, time);
  });
}

std::vector<std::string> GtkFramework::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (const auto& [label, w] : windows_) out.push_back(label);
  return out;
}

std::optional<MonitorInfo> GtkFramework::primary_monitor() {
  auto read = []() -> std::optional<MonitorInfo> {
    GdkDisplay* display = gdk_display_get_default();
    if (display == nullptr) return std::nullopt;
    GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, 0, 0);
    if (monitor == nullptr) return std::nullopt;
    GdkRectangle area{};
    gdk_monitor_get_geometry(monitor, &area);
    double scale = gdk_monitor_get_scale_factor(monitor);
    return MonitorInfo{area.width * scale, area.height * scale, scale};
  };
  if (on_main()) return read();
  auto monitor = call_on_main_thread(*this, read, options_.main_thread_wait);
  return monitor.ok() ? *monitor : std::nullopt;
}

void GtkFramework::set_close_handler(std::function<bool(const std::string& label)> handler) {
  std::lock_guard lock(mutex_);
  close_handler_ = std::move(handler);
}

Status GtkFramework::set_window_icon(std::string_view label, std::string_view png) {
  std::string bytes(png);
  return window_op(label, [bytes](Window& w) {
    GInputStream* stream = g_memory_input_stream_new_from_data(bytes.data(), static_cast<gssize>(bytes.size()), nullptr);
    GdkPixbuf* icon = gdk_pixbuf_new_from_stream(stream, nullptr, nullptr);
    g_object_unref(stream);
    if (icon == nullptr) return;
    gtk_window_set_icon(GTK_WINDOW(w.window), icon);
    g_object_unref(icon);
  });
}

void GtkFramework::deliver(const std::vector<std::shared_ptr<Window>>& targets, std::string_view event,
                           std::string_view payload) {
  std::string script = fmt::format("window.{0} && window.{0}({1}, {2});", kDeliverFunction,
                                   nlohmann::json(std::string(event)).dump(), payload.empty() ? "null" : payload);
  post([targets, script] {
    for (const auto& w : targets) {
      if (w->view == nullptr) continue;
      webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                          nullptr, nullptr, nullptr, nullptr);
    }
  });
}

Status GtkFramework::emit_matching(std::optional<std::string_view> label, std::string_view event,
                                   std::string_view payload) {
  if (quitting_) return {};
  std::vector<std::shared_ptr<Window>> targets;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [l, w] : windows_) {
      if (label && l != *label) continue;
      for (const auto& [id, name] : w->listeners) {
        if (name == event) {
          targets.push_back(w);
          break;
        }
      }
    }
  }
  if (!targets.empty()) deliver(targets, event, payload);
  return {};
}

Status GtkFramework::emit_all(std::string_view event, std::string_view payload_json) {
  return emit_matching(std::nullopt, event, payload_json);
}

Status GtkFramework::emit_to(std::string_view label, std::string_view event, std::string_view payload_json) {
  return emit_matching(label, event, payload_json);
}

Result<uint64_t> GtkFramework::listen(std::string_view label, std::string_view event) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return AppError::other(fmt::format("window not found: {}", label));
  uint64_t id = next_listener_++;
  it->second->listeners.emplace(id, std::string(event));
  return id;
}

Status GtkFramework::unlisten(std::string_view label, uint64_t id) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it != windows_.end()) it->second->listeners.erase(id);
  return {};
}

Status GtkFramework::create_tray(const TrayConfig& config) {
  if (!on_main()) {
    auto created = call_on_main_thread(*this, [this, config] { return create_tray(config); }, options_.main_thread_wait);
    return created.ok() ? *created : created.error();
  }
  auto tray = std::make_unique<Tray>();
  tray->config = config;
  std::string icon = config.icon.string();
  if (icon.empty() && !options_.tray_icon_png.empty()) {
    auto path = options_.tray_icon_dir / fmt::format("tavrin-tray-{}.png", getpid());
    if (auto written = write_tray_icon(path, options_.tray_icon_png); written.ok()) {
      icon = path.string();
    } else {
      log_warn("tavrin_lib::tray", "Failed to write the tray icon {}: {}; the tray shows the theme's microphone icon",
               path.string(), written.error().display());
    }
  }
  tray->indicator = app_indicator_new("tavrin", icon.empty() ? "audio-input-microphone" : icon.c_str(),
                                      APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
  if (tray->indicator == nullptr) return AppError::other("the tray icon cannot be created");
  tray->menu = gtk_menu_new();
  for (const auto& item : config.items) {
    GtkWidget* entry = gtk_menu_item_new_with_label(item.label.c_str());
    g_object_set_data_full(G_OBJECT(entry), "tavrin-id", g_strdup(item.id.c_str()), g_free);
    g_signal_connect(entry, "activate", G_CALLBACK(Callbacks::on_tray_item), tray.get());
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu), entry);
  }
  gtk_widget_show_all(tray->menu);
  app_indicator_set_menu(tray->indicator, GTK_MENU(tray->menu));
  app_indicator_set_title(tray->indicator, config.tooltip.c_str());
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_ACTIVE);
  std::lock_guard lock(mutex_);
  tray_ = std::move(tray);
  return {};
}

Status GtkFramework::set_tray_tooltip(std::string_view tooltip) {
  std::string text(tooltip);
  auto apply = [this, text] {
    if (tray_ && tray_->indicator) app_indicator_set_title(tray_->indicator, text.c_str());
  };
  if (on_main()) {
    apply();
    return {};
  }
  return run_on_main_thread(apply, options_.main_thread_wait);
}

namespace {

void add_filters(GtkFileChooser* chooser, const std::vector<std::pair<std::string, std::vector<std::string>>>& filters) {
  for (const auto& [name, extensions] : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, name.c_str());
    for (const auto& ext : extensions) gtk_file_filter_add_pattern(filter, fmt::format("*.{}", ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
}

// Runs a dialog on the main thread and waits for it from any other thread, as long as the user
// takes; `fallback` when the dialog could not run (its work failed, or the main loop has ended).
template <class T>
T on_main_and_wait(GtkFramework& fw, bool on_main, std::function<T()> work, T fallback) {
  if (on_main) return work();
  auto answer = call_on_main_thread(fw, std::move(work));
  return answer.ok() ? std::move(*answer) : std::move(fallback);
}

}  // namespace

std::optional<std::filesystem::path> GtkFramework::save_file_dialog(const SaveDialogOptions& options) {
  if (quitting_) return std::nullopt;
  if (!options_.dialog_answers.empty()) return take_dialog_answer(options_.dialog_answers, options.default_filename);
  auto main = find("main");
  std::function<std::optional<std::filesystem::path>()> work = [options, main]() -> std::optional<std::filesystem::path> {
    GtkWindow* parent = main && main->window && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new(nullptr, parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_name(chooser, options.default_filename.c_str());
    add_filters(chooser, options.filters);
    std::optional<std::filesystem::path> answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      GFile* file = gtk_file_chooser_get_file(chooser);
      char* path = file ? g_file_get_path(file) : nullptr;
      answer = std::filesystem::path(path ? path : "");  // empty: a location that is no local file
      g_free(path);
      if (file) g_object_unref(file);
    }
    g_object_unref(dialog);
    return answer;
  };
  return on_main_and_wait(*this, on_main(), work, std::optional<std::filesystem::path>());
}

std::optional<std::vector<std::filesystem::path>> GtkFramework::open_file_dialog(const OpenDialogOptions& options) {
  if (quitting_) return std::nullopt;
  if (!options_.dialog_answers.empty()) {
    auto answer = take_dialog_answer(options_.dialog_answers);
    if (!answer) return std::nullopt;
    return std::vector<std::filesystem::path>{std::move(*answer)};
  }
  auto main = find("main");
  std::function<std::optional<std::vector<std::filesystem::path>>()> work =
      [options, main]() -> std::optional<std::vector<std::filesystem::path>> {
    GtkWindow* parent = main && main->window && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        options.title.empty() ? nullptr : options.title.c_str(), parent,
        options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, options.multiple);
    add_filters(chooser, options.filters);
    std::optional<std::vector<std::filesystem::path>> answer;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      answer.emplace();
      GSList* files = gtk_file_chooser_get_files(chooser);
      for (GSList* f = files; f != nullptr; f = f->next) {
        char* path = g_file_get_path(G_FILE(f->data));
        if (path) answer->emplace_back(path);
        g_free(path);
      }
      g_slist_free_full(files, g_object_unref);
    }
    g_object_unref(dialog);
    return answer;
  };
  return on_main_and_wait(*this, on_main(), work, std::optional<std::vector<std::filesystem::path>>());
}

void GtkFramework::message_dialog(std::string_view title, std::string_view text, MessageKind kind) {
  if (quitting_) return;
  auto main = find("main");
  std::string t(title), m(text);
  std::function<bool()> work = [t, m, kind, main] {
    GtkWindow* parent = main && main->window && gtk_widget_get_visible(main->window) ? GTK_WINDOW(main->window) : nullptr;
    GtkMessageType type = kind == MessageKind::Error     ? GTK_MESSAGE_ERROR
                          : kind == MessageKind::Warning ? GTK_MESSAGE_WARNING
                                                         : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, type, GTK_BUTTONS_OK, "%s", m.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), t.c_str());
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    return true;
  };
  on_main_and_wait(*this, on_main(), work, false);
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

void GtkFramework::exit(int code) {
  exit_code_ = code;
  quitting_ = true;
  flush_logging();
  if (on_main()) {
    gtk_main_quit();
  } else {
    post([] { gtk_main_quit(); });
  }
}

void GtkFramework::restart() {
  quitting_ = true;
  auto again = [this] {
    flush_logging();
    std::vector<char*> args;
    for (auto& a : options_.argv) args.push_back(a.data());
    args.push_back(nullptr);
    execv("/proc/self/exe", args.data());
    log_error("tavrin_lib", "Restart failed: {}", os_error_message(errno));
    flush_logging();
    exit_code_ = 0;
    gtk_main_quit();
  };
  if (on_main()) {
    again();
  } else {
    post(again);
  }
}

}  // namespace tavrin::platform
