// WebKit web views: the web context and the pages' scheme served from memory, each window's
// view with the bridge's scripts, the navigation policy, the page bridge's calls and replies,
// and events delivered to the pages that listen for them.
#include "platform/linux/gtk_framework.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <nlohmann/json.hpp>

#include "base/logging.h"
#include "platform/linux/gtk_framework_private.h"
#include "platform/linux/linux_process.h"
#include "platform/linux/webkit_page_api.h"
#include "platform/navigation_policy.h"

namespace tavrin::platform {

namespace {

// A member's whole text, so that nothing downstream sees a shorter name than the page sent: a
// NUL inside it stays, and a lone UTF-16 surrogate (which the conversion to UTF-8 would drop
// with the rest of the text) becomes U+FFFD first. `unreadable` is set when that fails.
std::string whole_text_member(JSCValue* value, const char* key, bool& unreadable) {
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
}

}  // namespace

WebKitWebContext* Callbacks::new_web_context(GtkFramework& framework) {
  std::error_code ec;
  std::filesystem::create_directories(framework.options_.web_data_dir, ec);
  WebKitWebsiteDataManager* data =
      webkit_website_data_manager_new("base-data-directory", framework.options_.web_data_dir.c_str(),
                                      "base-cache-directory", framework.options_.web_cache_dir.c_str(), nullptr);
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
  webkit_web_context_register_uri_scheme(context, "tavrin", Callbacks::on_scheme, &framework, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, "tavrin");
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, "tavrin");
  if (framework.options_.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(Callbacks::on_automation_started), &framework);
  }
  return context;
}

WebKitWebView* Callbacks::new_web_view(GtkFramework& framework, GtkFramework::Window& w) {
  const WindowConfig& config = w.config;
  WebKitWebView* view = nullptr;
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  std::string signal = fmt::format("script-message-with-reply-received::{}", kBridgeHandler);
  g_signal_connect(content, signal.c_str(), G_CALLBACK(Callbacks::on_message), &w);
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
  bool automated = framework.options_.automation;
  // Every window shows pages of our one origin: a later window's view shares the web process of
  // the first one instead of starting its own (each keeps its own content manager and settings,
  // so its label, bridge and grants stay its own).
  WebKitWebView* related = nullptr;
  {
    std::lock_guard lock(framework.mutex_);
    for (const auto& [label, other] : framework.windows_) {
      if (other->view != nullptr && (related == nullptr || label == "main")) related = other->view;
    }
  }
  if (related != nullptr) {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager", content,
                                        "settings", settings, nullptr));
  } else {
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", framework.context_, "user-content-manager",
                                        content, "settings", settings, "is-controlled-by-automation", automated,
                                        nullptr));
  }
  g_object_unref(settings);
  g_object_unref(content);
  g_signal_connect(view, "load-changed", G_CALLBACK(Callbacks::on_load_changed), &w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(Callbacks::on_decide_policy), &w);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(Callbacks::on_web_process_terminated), &w);
  return view;
}

void Callbacks::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  auto* w = static_cast<GtkFramework::Window*>(data);
  std::lock_guard lock(w->owner->mutex_);
  w->listeners.clear();  // a new document subscribes anew
}

void Callbacks::on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
  auto* w = static_cast<GtkFramework::Window*>(data);
  log_error("tavrin_lib", "The page of window {} stopped ({}); reloading it", w->config.label,
            reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "memory limit" : "crashed");
  webkit_web_view_reload(view);
}

gboolean Callbacks::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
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

gboolean Callbacks::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                               gpointer data) {
  auto* w = static_cast<GtkFramework::Window*>(data);
  bool unreadable = false;
  auto member = [&](const char* key) { return whole_text_member(value, key, unreadable); };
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

void Callbacks::on_scheme(WebKitURISchemeRequest* request, gpointer data) {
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

WebKitWebView* Callbacks::on_create_automation_view(WebKitAutomationSession*, gpointer data) {
  auto self = static_cast<GtkFramework*>(data)->find("main");
  return self ? self->view : nullptr;
}

void Callbacks::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "Tavrin");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_automation_view), data);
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

}  // namespace tavrin::platform
