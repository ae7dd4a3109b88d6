#pragma once
// The in-memory WAV that the speech engine reads: RIFF/WAVE, PCM, one channel, 16,000 Hz,
// 16-bit little-endian samples, a 44-byte header and no other chunk. Also a reader for WAV
// buffers (any PCM or float layout), for the engine's side.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin {

inline constexpr size_t kWavHeaderBytes = 44;

// Wraps 16 kHz mono samples into a complete WAV file: 44 + 2n bytes for n samples. Each sample
// is clamped to -1..1, scaled by 32767 and truncated toward zero (NaN gives 0; -1.0 gives
// -32767). Errors: NoAudio for an empty input; WavEncode when the data cannot be written
// (more samples than the 32-bit size fields can describe).
Result<std::vector<uint8_t>> encode_wav_16k(std::span<const float> samples);

// One float sample as the encoder stores it.
int16_t wav_sample_from_float(float x);

// What a WAV buffer's format chunk says, with its samples as they are stored, interleaved.
struct WavData {
  uint16_t channels = 0;
  uint32_t sample_rate = 0;
  uint16_t bits_per_sample = 0;
  bool is_float = false;  // IEEE float samples (format 3, or extensible with the float subtype)
  // Integer samples, sign-extended (8-bit unsigned data recentred to signed); empty for floats.
  std::vector<int32_t> int_samples;
  // 32-bit float samples; empty for integer data.
  std::vector<float> float_samples;
};

// Reads a WAV buffer: the RIFF/WAVE header, the "fmt " chunk (PCM, IEEE float or the extensible
// form of either) and the "data" chunk; other chunks are skipped. A data chunk that claims more
// bytes than remain is read up to the end; a trailing partial sample is dropped.
// Failure: WavEncode with the reader's message.
Result<WavData> read_wav(std::span<const uint8_t> bytes);

}  // namespace tavrin
