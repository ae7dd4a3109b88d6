// The in-memory 16 kHz mono PCM WAV handed to the speech engine.
#include "audio/wav.h"

#include <cmath>
#include <cstring>

#include <fmt/format.h>

namespace tavrin {

namespace {

void put_u16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v & 0xff);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put_u32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>((v >> (8 * i)) & 0xff);
}

uint16_t get_u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t get_u32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace

int16_t wav_sample_from_float(float x) {
  if (std::isnan(x)) return 0;
  if (x > 1.0f) x = 1.0f;
  if (x < -1.0f) x = -1.0f;
  const float scaled = x * 32767.0f;
  // Within -32767..32767 after the clamp; truncation toward zero.
  return static_cast<int16_t>(scaled);
}

Result<std::vector<uint8_t>> encode_wav_16k(std::span<const float> samples) {
  if (samples.empty()) return AppError::no_audio();
  // Both size fields are 32-bit: 36 + 2n must stay below 2^32.
  constexpr uint64_t kMaxSamples = (0xFFFFFFFFull - 36) / 2;
  if (samples.size() > kMaxSamples) return to_wav_encode_error("Too many samples for a WAV data chunk");

  const size_t n = samples.size();
  std::vector<uint8_t> out(kWavHeaderBytes + 2 * n);
  uint8_t* h = out.data();
  std::memcpy(h + 0, "RIFF", 4);
  put_u32(h + 4, 0);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  put_u32(h + 16, 16);
  put_u16(h + 20, 1);
  put_u16(h + 22, 1);
  put_u32(h + 24, 16000);
  put_u32(h + 28, 32000);
  put_u16(h + 32, 2);
  put_u16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  put_u32(h + 40, 0);

  uint8_t* p = h + kWavHeaderBytes;
  for (float x : samples) {
    put_u16(p, static_cast<uint16_t>(wav_sample_from_float(x)));
    p += 2;
  }
  put_u32(h + 4, static_cast<uint32_t>(36 + 2 * n));
  put_u32(h + 40, static_cast<uint32_t>(2 * n));
  return out;
}

Result<WavData> read_wav(std::span<const uint8_t> bytes) {
  const uint8_t* b = bytes.data();
  const size_t size = bytes.size();
  if (size < 12 || std::memcmp(b, "RIFF", 4) != 0) return to_wav_encode_error("no RIFF tag found");
  if (std::memcmp(b + 8, "WAVE", 4) != 0) return to_wav_encode_error("no WAVE tag found");

  WavData wav;
  bool have_fmt = false;
  size_t pos = 12;
  while (true) {
    if (pos + 8 > size) {
      return to_wav_encode_error(have_fmt ? "no data chunk found" : "no fmt chunk found");
    }
    const uint8_t* chunk = b + pos;
    const uint32_t len = get_u32(chunk + 4);
    const size_t body = pos + 8;
    if (std::memcmp(chunk, "fmt ", 4) == 0) {
      if (len < 16 || body + len > size) return to_wav_encode_error("invalid fmt chunk size");
      const uint8_t* f = b + body;
      uint16_t format = get_u16(f);
      wav.channels = get_u16(f + 2);
      wav.sample_rate = get_u32(f + 4);
      const uint16_t block_align = get_u16(f + 12);
      wav.bits_per_sample = get_u16(f + 14);
      if (format == 0xFFFE) {
        if (len < 40) return to_wav_encode_error("invalid extensible fmt chunk size");
        format = get_u16(f + 24);  // first two bytes of the subtype GUID
      }
      if (format == 1) {
        wav.is_float = false;
      } else if (format == 3) {
        wav.is_float = true;
      } else {
        return to_wav_encode_error(fmt::format("unsupported format tag {}", format));
      }
      if (wav.channels == 0) return to_wav_encode_error("invalid number of channels: 0");
      const uint16_t bits = wav.bits_per_sample;
      const bool int_ok = !wav.is_float && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
      const bool float_ok = wav.is_float && bits == 32;
      if (!int_ok && !float_ok) return to_wav_encode_error(fmt::format("unsupported sample layout: {} bits", bits));
      if (block_align != wav.channels * (bits / 8)) return to_wav_encode_error("invalid block align");
      have_fmt = true;
    } else if (std::memcmp(chunk, "data", 4) == 0) {
      if (!have_fmt) return to_wav_encode_error("data chunk before fmt chunk");
      const size_t avail = size - body;
      const size_t data_len = len < avail ? len : avail;
      const size_t width = wav.bits_per_sample / 8;
      const size_t count = data_len / width;
      const uint8_t* d = b + body;
      if (wav.is_float) {
        wav.float_samples.resize(count);
        for (size_t i = 0; i < count; ++i) {
          uint32_t raw = get_u32(d + 4 * i);
          std::memcpy(&wav.float_samples[i], &raw, 4);
        }
      } else {
        wav.int_samples.resize(count);
        for (size_t i = 0; i < count; ++i) {
          const uint8_t* s = d + width * i;
          int32_t v = 0;
          switch (width) {
            case 1: v = static_cast<int32_t>(s[0]) - 128; break;
            case 2: v = static_cast<int16_t>(get_u16(s)); break;
            case 3: v = static_cast<int32_t>((static_cast<uint32_t>(s[0]) << 8) | (static_cast<uint32_t>(s[1]) << 16) |
                                             (static_cast<uint32_t>(s[2]) << 24)) >> 8;
              break;
            default: v = static_cast<int32_t>(get_u32(s)); break;
          }
          wav.int_samples[i] = v;
        }
      }
      return wav;
    }
    // Chunks are padded to an even length.
    pos = body + len + (len & 1u);
    if (pos < body) return to_wav_encode_error("invalid chunk size");
  }
}

}  // namespace tavrin
