// GTK windows: creating them from their configuration, their operations (show, hide, size,
// position, focus, drag, icon), the close request, the border resize.
#include "platform/linux/gtk_framework.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <future>

#include "base/thread_checks.h"
#include "platform/linux/gtk_framework_private.h"
#include "platform/navigation_policy.h"

namespace tavrin::platform {

namespace {
constexpr int kResizeBorder = 6;

// Answers `resized` once the view of a resized window has the new size, or after 1 s; at once
// when the window is hidden or already has that size.
void answer_once_allocated(GtkFramework::Window& w, gint width, gint height,
                           std::shared_ptr<std::promise<void>> resized) {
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
  auto* wait = new Wait{std::move(resized), width, height};
  // The wait keeps its own reference to the view: the window may be closed meanwhile.
  wait->view = GTK_WIDGET(g_object_ref(w.view));
  auto finish = [](Wait* state) {
    state->answer();
    if (state->handler != 0) g_signal_handler_disconnect(state->view, state->handler);
    if (state->timeout != 0) g_source_remove(state->timeout);
    g_object_unref(state->view);
    delete state;
  };
  GtkAllocation now;
  gtk_widget_get_allocation(wait->view, &now);
  if (gtk_widget_get_visible(w.window) == FALSE || (now.width == width && now.height == height)) {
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
}

}  // namespace

gboolean Callbacks::on_delete(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<GtkFramework::Window*>(data);
  std::function<bool(const std::string&)> handler;
  {
    std::lock_guard lock(w->owner->mutex_);
    handler = w->owner->close_handler_;
  }
  return handler && handler(w->config.label) ? TRUE : FALSE;
}

void Callbacks::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<GtkFramework::Window*>(data);
  std::lock_guard lock(w->owner->mutex_);
  w->window = nullptr;
  w->view = nullptr;
  w->owner->windows_.erase(w->config.label);
}

gboolean Callbacks::on_state(GtkWidget*, GdkEventWindowState* e, gpointer data) {
  auto* w = static_cast<GtkFramework::Window*>(data);
  w->maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  w->minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
  return FALSE;
}

// Undecorated resizable windows are resized from a thin border along their edges.
gboolean Callbacks::on_press(GtkWidget* widget, GdkEventButton* e, gpointer data) {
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

  w->view = Callbacks::new_web_view(*this, *w);
  if (config.transparent) {
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(w->view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));

  g_signal_connect(window, "delete-event", G_CALLBACK(Callbacks::on_delete), w.get());
  g_signal_connect(window, "destroy", G_CALLBACK(Callbacks::on_destroy), w.get());
  g_signal_connect(window, "window-state-event", G_CALLBACK(Callbacks::on_state), w.get());
  g_signal_connect(w->view, "button-press-event", G_CALLBACK(Callbacks::on_press), w.get());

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
    answer_once_allocated(*w, wi, hi, resized);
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

}  // namespace tavrin::platform
