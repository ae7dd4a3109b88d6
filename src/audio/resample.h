#pragma once
// Linear-interpolation resampling of mono float samples to 16 kHz.

#include <cstdint>
#include <span>
#include <vector>

namespace tavrin {

inline constexpr uint32_t kSpeechSampleRate = 16000;

// Converts mono samples at `sample_rate` Hz to 16,000 Hz by linear interpolation between
// neighbours (no filtering). At exactly 16,000 Hz the result is a bit-for-bit copy. Positions
// past the last input sample interpolate towards 0. A rate of 0 gives an empty result.
// Never fails and never changes its input.
std::vector<float> resample_to_16k(std::span<const float> samples, uint32_t sample_rate);

}  // namespace tavrin
