// The overlay window, its visibility rule, resize and timed-hide commands.
#include "app/overlay.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/logging.h"

namespace tavrin {

namespace {

constexpr std::string_view kTarget = "tavrin_lib::commands";

uint64_t saturating_mul(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_mul_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

uint64_t saturating_add(uint64_t a, uint64_t b) {
  uint64_t out = 0;
  return __builtin_add_overflow(a, b, &out) ? std::numeric_limits<uint64_t>::max() : out;
}

void clear_overlay_hide_after_delay(AppHandle& app, RuntimeHandle runtime, uint64_t minutes, uint64_t until) {
  auto delay = std::chrono::milliseconds(saturating_mul(minutes, 60'000));
  app.timers().schedule(delay, [&app, runtime, until] {
    auto rt = runtime->lock();
    if (rt->overlay_hidden_until && *rt->overlay_hidden_until == until) rt->overlay_hidden_until.reset();
    refresh_overlay(app, rt);
  });
}

}  // namespace

std::pair<double, double> overlay_position(const std::optional<platform::MonitorInfo>& monitor) {
  if (!monitor || monitor->scale <= 0) return {850.0, 10.0};
  return {(monitor->width_px / monitor->scale - kOverlayWidth) * 0.5, 10.0};
}

platform::WindowConfig overlay_window_config() {
  platform::WindowConfig c;
  c.label = "overlay";
  c.url = "index.html";
  c.title = "Tavrin";
  c.width = kOverlayWidth;
  c.height = kOverlayHeight;
  c.visible = false;
  c.transparent = true;
  c.decorations = false;
  c.always_on_top = true;
  c.focusable = false;
  c.skip_taskbar = true;
  c.resizable = false;
  return c;
}

Status create_overlay_window(AppHandle& app) {
  auto [x, y] = overlay_position(app.framework().primary_monitor());
  auto created = app.framework().create_window(overlay_window_config());
  if (!created.ok()) return created;
  (void)app.framework().set_window_position("overlay", x, y);
  return {};
}

void refresh_overlay(AppHandle& app, SharedRuntime::Guard& rt) {
  AppRuntime& runtime = *rt;
  auto& fw = app.framework();
  const uint64_t now = app.clock().now_ms();
  const bool hidden = runtime.overlay_hidden_until && now < *runtime.overlay_hidden_until;
  bool show = false;
  const char* reason = nullptr;
  switch (runtime.state.status) {
    case AppStatus::Recording:
      show = true, reason = "recording";
      break;
    case AppStatus::Transcribing:
      show = true, reason = "transcribing";
      break;
    default:
      if (hidden) {
        reason = "manual_hide";
      } else if (runtime.settings.overlay_visibility == OverlayVisibility::Always) {
        show = true, reason = "always";
      } else {
        reason = "idle";
      }
  }
  if (!fw.has_window("overlay")) {
    if (show) log_warn(kTarget, "Overlay window is missing while it should be visible: {}", reason);
    return;
  }
  if (show) {
    log_info(kTarget, "show overlay: {}", reason);
    if (auto s = fw.set_window_focusable("overlay", false); !s.ok()) {
      log_warn(kTarget, "Failed to make overlay non-focusable before show: {}", s.error().display());
    }
    if (auto s = fw.show_window("overlay"); !s.ok()) log_warn(kTarget, "Failed to show overlay: {}", s.error().display());
    if (auto s = fw.set_window_focusable("overlay", false); !s.ok()) {
      log_warn(kTarget, "Failed to keep overlay non-focusable after show: {}", s.error().display());
    }
  } else {
    log_info(kTarget, "hide overlay: {}", reason);
    if (auto s = fw.hide_window("overlay"); !s.ok()) log_warn(kTarget, "Failed to hide overlay: {}", s.error().display());
  }
}

uint64_t clamp_hide_minutes(uint64_t minutes) { return std::clamp<uint64_t>(minutes, 1, 1440); }

void register_overlay_commands(Dispatcher& dispatcher) {
  dispatcher.add("set_overlay_size", [](CommandContext& ctx) -> CommandOutcome {
    auto width = ctx.arg<double>("width");
    auto height = ctx.arg<double>("height");
    if (!std::isfinite(width) || !std::isfinite(height)) return CommandOutcome::fail("Invalid overlay size");
    auto& fw = ctx.app().framework();
    if (!fw.has_window("overlay")) return {};
    width = std::min(480.0, std::max(120.0, width));
    height = std::min(640.0, std::max(40.0, height));
    if (auto s = fw.set_window_size("overlay", width, height); !s.ok()) return CommandOutcome::fail(s.error().display());
    return {};
  });

  dispatcher.add("hide_overlay_for_minutes", [](CommandContext& ctx) -> CommandOutcome {
    const uint64_t minutes = clamp_hide_minutes(ctx.arg<uint64_t>("minutes"));
    auto runtime = ctx.runtime_handle();
    auto& app = ctx.app();
    const uint64_t until = saturating_add(app.clock().now_ms(), saturating_mul(minutes, 60'000));
    {
      auto rt = runtime->lock();
      if (rt->state.status == AppStatus::Recording || rt->state.status == AppStatus::Transcribing) {
        refresh_overlay(app, rt);
        return {};
      }
      rt->overlay_hidden_until = until;
      refresh_overlay(app, rt);
    }
    clear_overlay_hide_after_delay(app, runtime, minutes, until);
    return {};
  });
}

}  // namespace tavrin
