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

// The same conversion fed piece by piece: after push() of every piece and finish(), the output
// holds exactly what resample_to_16k gives for the whole input, while only the few input samples
// that later outputs still interpolate from are kept.
class StreamingResampler {
 public:
  // Appends to `out`, which must outlive the resampler.
  StreamingResampler(uint32_t sample_rate, std::vector<float>& out);

  void push(std::span<const float> samples);
  // Ends the input: the last outputs interpolate towards 0 past its end.
  void finish();

  uint64_t pushed() const { return received_; }

 private:
  float input_at(uint64_t index) const { return index < received_ ? window_[index - window_start_] : 0.0f; }
  void emit(uint64_t index);

  uint32_t rate_;
  double ratio_;
  std::vector<float>* out_;
  std::vector<float> window_;  // input from window_start_ on
  uint64_t window_start_ = 0;
  uint64_t received_ = 0;
  uint64_t next_ = 0;  // index of the next output sample
};

}  // namespace tavrin
