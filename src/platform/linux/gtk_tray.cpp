// The tray on Ayatana AppIndicator: its icon file, its menu, its tooltip.
#include "platform/linux/gtk_framework.h"

#include <fcntl.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <unistd.h>

#include <cerrno>

#include "base/logging.h"
#include "platform/linux/gtk_framework_private.h"
#include "platform/linux/linux_process.h"

namespace tavrin::platform {

void Callbacks::on_tray_item(GtkMenuItem* item, gpointer data) {
  auto* tray = static_cast<GtkFramework::Tray*>(data);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "tavrin-id"));
  if (id != nullptr && tray->config.on_item) tray->config.on_item(id);
}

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

void GtkFramework::remove_tray() {
  std::unique_ptr<Tray> tray;
  {
    std::lock_guard lock(mutex_);
    tray = std::move(tray_);
  }
  if (!tray) return;
  app_indicator_set_status(tray->indicator, APP_INDICATOR_STATUS_PASSIVE);
  // Destroying the menu destroys its items and their handlers with them.
  if (tray->menu != nullptr) gtk_widget_destroy(tray->menu);
  g_object_unref(tray->indicator);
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

}  // namespace tavrin::platform
