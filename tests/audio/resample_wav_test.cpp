// Guards resampling to 16 kHz and the in-memory WAV.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "audio/resample.h"
#include "audio/wav.h"

namespace tavrin {
namespace {

uint32_t u32_at(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16_at(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
int16_t sample_at(const std::vector<uint8_t>& b, size_t i) { return static_cast<int16_t>(u16_at(b, 44 + 2 * i)); }

TEST(Resampler, At16kHzIsABitExactCopy) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> in = {0.25f, -3.5f, 7.0f, nan, -0.0f};
  auto out = resample_to_16k(in, 16000);
  ASSERT_EQ(out.size(), in.size());
  EXPECT_EQ(std::memcmp(out.data(), in.data(), in.size() * sizeof(float)), 0);
}

TEST(Resampler, OutputLengths) {
  struct Case {
    uint32_t rate;
    size_t in;
    size_t out;
  };
  for (Case c : {Case{48000, 48000, 16000}, Case{44100, 1000, 362}, Case{8000, 100, 200}, Case{48000, 6, 2},
                 Case{44100, 0, 0}, Case{8000, 0, 0}, Case{22050, 1, 0}}) {
    std::vector<float> in(c.in, 0.1f);
    EXPECT_EQ(resample_to_16k(in, c.rate).size(), c.out) << c.rate << " Hz, " << c.in << " samples";
  }
}

TEST(Resampler, WholeRatioKeepsEveryThirdSample) {
  std::vector<float> in = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  auto out = resample_to_16k(in, 48000);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[0], 0.1f);
  EXPECT_EQ(out[1], 0.4f);
}

TEST(Resampler, UpsamplingInterpolatesAndTailsTowardsZero) {
  std::vector<float> in = {0.2f, 0.4f};
  auto out = resample_to_16k(in, 8000);
  ASSERT_EQ(out.size(), 4u);
  const float half = 0.5f;
  EXPECT_EQ(out[0], 0.2f);
  EXPECT_EQ(out[1], half * (0.4f - 0.2f) + 0.2f);
  EXPECT_FLOAT_EQ(out[1], 0.3f);
  EXPECT_EQ(out[2], 0.4f);
  EXPECT_EQ(out[3], half * (0.0f - 0.4f) + 0.4f);
  EXPECT_FLOAT_EQ(out[3], 0.2f);
}

TEST(Resampler, FractionalRatioMatchesTheSteps) {
  std::vector<float> in(1000);
  for (size_t i = 0; i < in.size(); ++i) in[i] = std::sin(static_cast<float>(i) * 0.01f);
  auto out = resample_to_16k(in, 44100);
  ASSERT_EQ(out.size(), 362u);
  const double ratio = 44100 / 16000.0;
  for (size_t i : {1u, 100u, 361u}) {
    double pos = i * ratio;
    size_t k = static_cast<size_t>(pos);
    float frac = static_cast<float>(pos - k);
    float a = in[k], b = k + 1 < in.size() ? in[k + 1] : 0.0f;
    float d = b - a;
    float p = frac * d;
    EXPECT_EQ(out[i], p + a) << i;
  }
}

TEST(Resampler, ZeroRateGivesNothing) { EXPECT_TRUE(resample_to_16k(std::vector<float>(10, 1.0f), 0).empty()); }

// Fed in pieces of every size, the streaming form gives the whole-buffer result bit for bit.
TEST(Resampler, StreamingMatchesTheWholeBuffer) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> value(-1.2f, 1.2f);
  std::vector<float> in(200'003);
  for (float& x : in) x = value(random);
  in[1234] = std::numeric_limits<float>::quiet_NaN();
  for (uint32_t rate : {16000u, 8000u, 11025u, 22050u, 44100u, 48000u, 96000u, 192000u, 384000u, 7u, 0u}) {
    for (size_t len : {size_t{0}, size_t{1}, size_t{2}, size_t{6}, size_t{1000}, in.size()}) {
      if (rate > 0 && rate < 8000 && len > 1000) continue;
      std::span<const float> input(in.data(), len);
      const std::vector<float> whole = resample_to_16k(input, rate);
      std::vector<float> streamed;
      StreamingResampler resampler(rate, streamed);
      std::uniform_int_distribution<size_t> piece(0, 5000);
      for (size_t at = 0; at < len;) {
        size_t n = std::min(len - at, piece(random));
        resampler.push(input.subspan(at, n));
        at += n;
      }
      resampler.finish();
      ASSERT_EQ(streamed.size(), whole.size()) << rate << " Hz, " << len << " samples";
      if (!whole.empty()) {
        EXPECT_EQ(std::memcmp(streamed.data(), whole.data(), whole.size() * sizeof(float)), 0)
            << rate << " Hz, " << len << " samples";
      }
    }
  }
}

TEST(Wav, OneSilentSample) {
  std::vector<float> in = {0.0f};
  auto wav = encode_wav_16k(in);
  ASSERT_TRUE(wav.ok());
  const auto& b = wav.value();
  ASSERT_EQ(b.size(), 46u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "RIFF");
  EXPECT_EQ(u32_at(b, 4), 38u);
  EXPECT_EQ(std::string(b.begin() + 8, b.begin() + 16), "WAVEfmt ");
  EXPECT_EQ(u32_at(b, 16), 16u);
  EXPECT_EQ(u16_at(b, 20), 1u);
  EXPECT_EQ(u16_at(b, 22), 1u);
  EXPECT_EQ(u32_at(b, 24), 16000u);
  EXPECT_EQ(u32_at(b, 28), 32000u);
  EXPECT_EQ(u16_at(b, 32), 2u);
  EXPECT_EQ(u16_at(b, 34), 16u);
  EXPECT_EQ(std::string(b.begin() + 36, b.begin() + 40), "data");
  EXPECT_EQ(u32_at(b, 40), 2u);
  EXPECT_EQ(b[44], 0);
  EXPECT_EQ(b[45], 0);
}

TEST(Wav, ClampsScalesAndTruncates) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> in = {1.0f, -1.0f, 2.0f, -2.0f, 0.5f, -0.5f, nan, inf, -inf, 0.99999f};
  auto wav = encode_wav_16k(in);
  ASSERT_TRUE(wav.ok());
  const auto& b = wav.value();
  ASSERT_EQ(b.size(), 44 + 2 * in.size());
  EXPECT_EQ(u32_at(b, 4), 36 + 2 * in.size());
  EXPECT_EQ(u32_at(b, 40), 2 * in.size());
  std::vector<int16_t> expected = {32767, -32767, 32767, -32767, 16383, -16383, 0, 32767, -32767, 32766};
  for (size_t i = 0; i < in.size(); ++i) EXPECT_EQ(sample_at(b, i), expected[i]) << i;
  // Little-endian: -32767 is 0x8001.
  EXPECT_EQ(b[44 + 2], 0x01);
  EXPECT_EQ(b[44 + 3], 0x80);
}

TEST(Wav, EmptyInputIsNoAudio) {
  auto wav = encode_wav_16k(std::vector<float>{});
  ASSERT_FALSE(wav.ok());
  EXPECT_EQ(wav.error().kind(), ErrorKind::NoAudio);
  EXPECT_EQ(wav.error().display(), "No audio samples recorded");
}

TEST(Wav, ReaderReadsTheEncoderBack) {
  std::vector<float> in = {0.0f, 0.5f, -1.0f};
  auto wav = encode_wav_16k(in);
  ASSERT_TRUE(wav.ok());
  auto read = read_wav(wav.value());
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->channels, 1);
  EXPECT_EQ(read->sample_rate, 16000u);
  EXPECT_EQ(read->bits_per_sample, 16);
  EXPECT_FALSE(read->is_float);
  EXPECT_EQ(read->int_samples, (std::vector<int32_t>{0, 16383, -32767}));
}

TEST(Wav, ReaderRejectsWhatIsNoWav) {
  std::vector<uint8_t> junk = {'O', 'g', 'g', 'S', 0, 0, 0, 0, 0, 0, 0, 0};
  auto read = read_wav(junk);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ErrorKind::WavEncode);
  // A header with no data chunk.
  auto wav = encode_wav_16k(std::vector<float>{0.1f});
  std::vector<uint8_t> cut(wav.value().begin(), wav.value().begin() + 36);
  EXPECT_FALSE(read_wav(cut).ok());
}

}  // namespace
}  // namespace tavrin
