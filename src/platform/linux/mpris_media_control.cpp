// Media control over MPRIS on the D-Bus session bus: finding, pausing and resuming players.
#include "platform/linux/mpris_media_control.h"

#include <gio/gio.h>

#include <cstdlib>
#include <filesystem>

namespace tavrin::platform {

namespace {

constexpr const char* kPlayerPrefix = "org.mpris.MediaPlayer2.";
constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

std::optional<std::string> session_bus_address() {
  if (const char* env = std::getenv("DBUS_SESSION_BUS_ADDRESS"); env && *env) return std::string(env);
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime) {
    std::filesystem::path socket = std::filesystem::path(runtime) / "bus";
    std::error_code ec;
    if (std::filesystem::exists(socket, ec)) return "unix:path=" + socket.string();
  }
  return std::nullopt;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "unknown D-Bus error";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

MprisMediaControl::MprisMediaControl(std::optional<std::string> bus_address, int timeout_ms)
    : address_(std::move(bus_address)), timeout_ms_(timeout_ms) {}

MprisMediaControl::~MprisMediaControl() {
  if (connection_) {
    g_dbus_connection_close_sync(connection_, nullptr, nullptr);
    g_object_unref(connection_);
  }
}

GDBusConnection* MprisMediaControl::connection(std::string* error) {
  std::lock_guard lock(mutex_);
  if (connection_ && g_dbus_connection_is_closed(connection_)) {
    g_object_unref(connection_);
    connection_ = nullptr;
  }
  if (!connection_) {
    auto address = address_ ? address_ : session_bus_address();
    if (!address) {
      *error = "no D-Bus session bus";
      return nullptr;
    }
    GError* err = nullptr;
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    connection_ = g_dbus_connection_new_for_address_sync(address->c_str(), flags, nullptr, nullptr, &err);
    if (!connection_) {
      *error = take_error(err);
      return nullptr;
    }
    g_dbus_connection_set_exit_on_close(connection_, FALSE);
  }
  return G_DBUS_CONNECTION(g_object_ref(connection_));
}

std::vector<std::string> MprisMediaControl::playing_players() {
  std::vector<std::string> playing;
  std::string error;
  GDBusConnection* conn = connection(&error);
  if (!conn) return playing;

  GError* err = nullptr;
  GVariant* names = g_dbus_connection_call_sync(conn, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                "org.freedesktop.DBus", "ListNames", nullptr, G_VARIANT_TYPE("(as)"),
                                                G_DBUS_CALL_FLAGS_NONE, timeout_ms_, nullptr, &err);
  if (!names) {
    g_clear_error(&err);
    g_object_unref(conn);
    return playing;
  }
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(names, "(as)", &iter);
  std::vector<std::string> players;
  while (g_variant_iter_loop(iter, "&s", &name)) {
    if (g_str_has_prefix(name, kPlayerPrefix)) players.emplace_back(name);
  }
  g_variant_iter_free(iter);
  g_variant_unref(names);

  for (const auto& player : players) {
    GVariant* reply = g_dbus_connection_call_sync(
        conn, player.c_str(), kObjectPath, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", kPlayerInterface, "PlaybackStatus"), G_VARIANT_TYPE("(v)"), G_DBUS_CALL_FLAGS_NONE,
        timeout_ms_, nullptr, &err);
    if (!reply) {
      g_clear_error(&err);  // a player that does not answer in time counts as not playing
      continue;
    }
    GVariant* value = nullptr;
    g_variant_get(reply, "(v)", &value);
    if (value && g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) &&
        g_strcmp0(g_variant_get_string(value, nullptr), "Playing") == 0) {
      playing.push_back(player);
    }
    if (value) g_variant_unref(value);
    g_variant_unref(reply);
  }
  g_object_unref(conn);
  return playing;
}

Status MprisMediaControl::call_player(const std::string& player, const char* method) {
  std::string error;
  GDBusConnection* conn = connection(&error);
  if (!conn) return AppError::other(error);
  GError* err = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(conn, player.c_str(), kObjectPath, kPlayerInterface, method, nullptr,
                                                nullptr, G_DBUS_CALL_FLAGS_NONE, timeout_ms_, nullptr, &err);
  g_object_unref(conn);
  if (!reply) return AppError::other(take_error(err));
  g_variant_unref(reply);
  return {};
}

Status MprisMediaControl::pause(const std::string& player) { return call_player(player, "Pause"); }

Status MprisMediaControl::resume(const std::string& player) { return call_player(player, "Play"); }

}  // namespace tavrin::platform
