// Linear-interpolation resampling of mono float samples to 16 kHz.
#include "audio/resample.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavrin {

// The arithmetic below is meant to be exactly this sequence of roundings: this file is built in
// ISO C++ mode, where GCC does not contract a*b+c into a fused multiply-add.
namespace {

// How many outputs `len` inputs give: len / ratio, truncated (0 when not a positive number).
size_t output_length(uint64_t len, double ratio) {
  const double wanted = static_cast<double>(len) / ratio;
  if (!(std::isfinite(wanted) && wanted > 0.0)) return 0;
  return wanted >= static_cast<double>(std::numeric_limits<size_t>::max()) ? std::numeric_limits<size_t>::max()
                                                                             : static_cast<size_t>(wanted);
}

// Output i sits at pos = i * ratio, between input k = trunc(pos) (value a) and k + 1 (value b).
float interpolate(double pos, uint64_t k, float a, float b) {
  const float frac = static_cast<float>(pos - static_cast<double>(k));
  const float diff = b - a;
  const float scaled = frac * diff;
  return scaled + a;
}

}  // namespace

std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t sample_rate) {
  if (sample_rate == kSpeechSampleRate) return std::vector<float>(samples.begin(), samples.end());
  if (sample_rate == 0) return {};

  const size_t len = samples.size();
  const double ratio = static_cast<double>(sample_rate) / 16000.0;
  const size_t n = output_length(len, ratio);
  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double pos = static_cast<double>(i) * ratio;
    const size_t k = static_cast<size_t>(pos);
    const float a = k < len ? samples[k] : 0.0f;
    const float b = k + 1 < len ? samples[k + 1] : 0.0f;
    out[i] = interpolate(pos, k, a, b);
  }
  return out;
}

StreamingResampler::StreamingResampler(uint32_t sample_rate, std::vector<float>& out)
    : rate_(sample_rate), ratio_(static_cast<double>(sample_rate) / 16000.0), out_(&out) {}

void StreamingResampler::push(std::span<const float> samples) {
  received_ += samples.size();
  if (rate_ == kSpeechSampleRate) {
    out_->insert(out_->end(), samples.begin(), samples.end());
    return;
  }
  if (rate_ == 0) return;
  window_.insert(window_.end(), samples.begin(), samples.end());
  // Every output whose two neighbours have arrived is computed; the last of them may still fall
  // past the length that the whole input gives, and is taken back then.
  while (true) {
    const double pos = static_cast<double>(next_) * ratio_;
    const auto k = static_cast<uint64_t>(pos);
    if (k + 1 >= received_) break;
    out_->push_back(interpolate(pos, k, window_[k - window_start_], window_[k + 1 - window_start_]));
    ++next_;
  }
  // Input before the next output's left neighbour is never read again.
  const auto needed = static_cast<uint64_t>(static_cast<double>(next_) * ratio_);
  const uint64_t drop = std::min(needed, received_) - window_start_;
  if (drop > 0) {
    window_.erase(window_.begin(), window_.begin() + static_cast<std::ptrdiff_t>(drop));
    window_start_ += drop;
  }
}

void StreamingResampler::finish() {
  if (rate_ == kSpeechSampleRate || rate_ == 0) return;
  const uint64_t n = output_length(received_, ratio_);
  if (next_ > n) {
    out_->resize(out_->size() - static_cast<size_t>(next_ - n));
    next_ = n;
  }
  for (; next_ < n; ++next_) {
    const double pos = static_cast<double>(next_) * ratio_;
    const auto k = static_cast<uint64_t>(pos);
    out_->push_back(interpolate(pos, k, input_at(k), input_at(k + 1)));
  }
  window_.clear();
  window_.shrink_to_fit();
}

}  // namespace tavrin
