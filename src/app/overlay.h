#pragma once
// The overlay window: its creation, the one rule that shows or hides it, its two commands and
// the timer that ends a manual hide.

#include "runtime/commands.h"
#include "runtime/state.h"

namespace tavrin {

inline constexpr double kOverlayWidth = 220;
inline constexpr double kOverlayHeight = 52;

// x = (monitor width in physical pixels / scale - 220) * 0.5, or 850 without a monitor; y = 10.
std::pair<double, double> overlay_position(const std::optional<platform::MonitorInfo>& monitor);
platform::WindowConfig overlay_window_config();

Status create_overlay_window(AppHandle& app);

// Shows or hides the overlay from the status, the setting and the manual hide. Lock held.
void refresh_overlay(AppHandle& app, SharedRuntime::Guard& runtime);

// Minutes clamped to 1..1440.
uint64_t clamp_hide_minutes(uint64_t minutes);

void register_overlay_commands(Dispatcher& dispatcher);

}  // namespace tavrin
