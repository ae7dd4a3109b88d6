#include "audio/resample.h"

#include <cmath>
#include <limits>

namespace tavrin {

// The arithmetic below is meant to be exactly this sequence of roundings: this file is built in
// ISO C++ mode, where GCC does not contract a*b+c into a fused multiply-add.
std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t sample_rate) {
  if (sample_rate == kSpeechSampleRate) return std::vector<float>(samples.begin(), samples.end());
  if (sample_rate == 0) return {};

  const size_t len = samples.size();
  const double ratio = static_cast<double>(sample_rate) / 16000.0;
  const double wanted = static_cast<double>(len) / ratio;
  size_t n = 0;
  if (std::isfinite(wanted) && wanted > 0.0) {
    n = wanted >= static_cast<double>(std::numeric_limits<size_t>::max())
            ? std::numeric_limits<size_t>::max()
            : static_cast<size_t>(wanted);
  }

  std::vector<float> out(n);
  for (size_t i = 0; i < n; ++i) {
    const double pos = static_cast<double>(i) * ratio;
    const size_t k = static_cast<size_t>(pos);
    const float a = k < len ? samples[k] : 0.0f;
    const float b = k + 1 < len ? samples[k + 1] : 0.0f;
    const float frac = static_cast<float>(pos - static_cast<double>(k));
    const float diff = b - a;
    const float scaled = frac * diff;
    out[i] = scaled + a;
  }
  return out;
}

}  // namespace tavrin
