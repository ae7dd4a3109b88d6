#pragma once
// One running instance per user: an exclusive lock on a file in the user's runtime folder,
// released by the system when the process ends.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrin {

inline constexpr std::string_view kAlreadyRunningTitle = "Tavrin est deja ouvert";
inline constexpr std::string_view kAlreadyRunningText =
    "Tavrin est deja ouvert. Ouvrez-le depuis la zone de notification, ou fermez l'autre instance avant de "
    "relancer l'application.";

// $XDG_RUNTIME_DIR/tavrin.lock, or a per-user file in the temporary folder without it.
std::filesystem::path instance_lock_path();

struct InstanceLock {
  enum class State { Acquired, HeldElsewhere, Failed } state = State::Failed;
  int fd = -1;        // open for the life of the process when acquired (not inherited by children)
  std::string error;  // the system's text when Failed
};

InstanceLock acquire_instance_lock(const std::filesystem::path& path);

}  // namespace tavrin
