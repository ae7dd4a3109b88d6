#pragma once
// What the GTK framework's files share: the GTK side of a window and of the tray, and the C
// callbacks GTK and WebKit call, which reach into the framework.

#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <webkit2/webkit2.h>

#include <fmt/format.h>

#include "platform/linux/gtk_framework.h"

namespace tavrin::platform {

inline Status no_window(std::string_view label) {
  return AppError::other(fmt::format("window not found: {}", label));
}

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
  static gboolean invoke(gpointer data);

  // The windows (gtk_windows.cpp).
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data);
  static void on_destroy(GtkWidget*, gpointer data);
  static gboolean on_state(GtkWidget*, GdkEventWindowState* e, gpointer data);
  // Undecorated resizable windows are resized from a thin border along their edges.
  static gboolean on_press(GtkWidget* widget, GdkEventButton* e, gpointer data);

  // The web views, the pages' scheme and the page bridge (gtk_web_view.cpp).
  static WebKitWebContext* new_web_context(GtkFramework& framework);
  // The window's web view with the bridge's scripts and handler, in the web process of the
  // other windows; not yet in its window.
  static WebKitWebView* new_web_view(GtkFramework& framework, GtkFramework::Window& w);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data);
  static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer data);
  static void on_scheme(WebKitURISchemeRequest* request, gpointer data);
  static WebKitWebView* on_create_automation_view(WebKitAutomationSession*, gpointer data);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data);

  // The tray (gtk_tray.cpp).
  static void on_tray_item(GtkMenuItem* item, gpointer data);
};

}  // namespace tavrin::platform
