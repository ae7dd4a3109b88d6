// Guards audio file import: accepted formats, refusals, damaged input and the import limit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <random>

extern "C" {
#include <libavutil/mem.h>
}

#include "audio/decode.h"
#include "audio/resample.h"
#include "audio_servers.h"
#include "support/test_basics.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;

void put_u16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xff));
  s.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& s, uint32_t v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A WAV header for `frames` frames of `bits`-bit samples (format 1 PCM or 3 float).
std::string wav_header(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint64_t frames) {
  const uint32_t data = static_cast<uint32_t>(frames * channels * (bits / 8));
  std::string h = "RIFF";
  put_u32(h, 36 + data);
  h += "WAVEfmt ";
  put_u32(h, 16);
  put_u16(h, format);
  put_u16(h, channels);
  put_u32(h, rate);
  put_u32(h, rate * channels * (bits / 8));
  put_u16(h, static_cast<uint16_t>(channels * (bits / 8)));
  put_u16(h, bits);
  h += "data";
  put_u32(h, data);
  return h;
}

void write_float_wav(const fs::path& path, uint16_t channels, uint32_t rate, const std::vector<float>& samples) {
  std::ofstream out(path, std::ios::binary);
  out << wav_header(3, channels, rate, 32, samples.size() / channels);
  out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(samples.size() * 4));
}

// A silent 16-bit WAV of that many frames, written sparsely.
void write_silent_wav(const fs::path& path, uint16_t channels, uint32_t rate, uint64_t frames) {
  {
    std::ofstream out(path, std::ios::binary);
    out << wav_header(1, channels, rate, 16, frames);
  }
  fs::resize_file(path, 44 + frames * channels * 2);
}

double rms(const std::vector<float>& s) {
  double sum = 0;
  for (float x : s) sum += static_cast<double>(x) * x;
  return s.empty() ? 0 : std::sqrt(sum / s.size());
}

// The tone's frequency from its upward crossings (with hysteresis, so that coarse codecs' noise
// near zero is not counted), for samples at `rate`.
double frequency(const std::vector<float>& s, double rate = 16000.0) {
  size_t first = 0, last = 0, crossings = 0;
  bool low = false;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] < -0.1f) low = true;
    if (low && s[i] > 0.1f) {
      low = false;
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return (crossings - 1) * rate / static_cast<double>(last - first);
}

class Decode : public ::testing::Test {
 protected:
  void SetUp() override { log = testing::CapturedLog::install(); }
  void TearDown() override { log->uninstall(); }

  // A 1 s stereo 440 Hz tone at half scale, 44.1 kHz, 16 bits.
  fs::path tone() {
    fs::path p = dir.path() / "tone.wav";
    if (!fs::exists(p)) {
      // Repeatable: without -R the dither differs from run to run, and so does every encoding of it.
      EXPECT_EQ(testing::run_program({"sox", "-R", "-n", "-r", "44100", "-c", "2", "-b", "16", p.string(), "synth", "1",
                                      "sine", "440", "vol", "0.5"}),
                0);
    }
    return p;
  }
  // Transcodes the tone with ffmpeg options into a file of that name.
  fs::path encoded(const std::string& name, const std::vector<std::string>& options) {
    fs::path out = dir.path() / name;
    std::vector<std::string> argv = {"ffmpeg", "-nostdin", "-y", "-loglevel", "error", "-i", tone().string()};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(out.string());
    EXPECT_EQ(testing::run_program(argv), 0) << name;
    return out;
  }

  testing::TempDir dir;
  std::shared_ptr<testing::CapturedLog> log;
};

TEST_F(Decode, EveryAcceptedFamilyDecodesTheTone) {
  struct Case {
    std::string file;
    std::vector<std::string> options;
  };
  std::vector<Case> cases = {
      {"s16.wav", {"-c:a", "pcm_s16le"}},
      {"u8.wav", {"-c:a", "pcm_u8"}},
      {"s24.wav", {"-c:a", "pcm_s24le"}},
      {"s32.wav", {"-c:a", "pcm_s32le"}},
      {"f32.wav", {"-c:a", "pcm_f32le"}},
      {"f64.wav", {"-c:a", "pcm_f64le"}},
      {"alaw.wav", {"-c:a", "pcm_alaw"}},
      {"mulaw.wav", {"-c:a", "pcm_mulaw"}},
      {"ima.wav", {"-c:a", "adpcm_ima_wav"}},
      {"msadpcm.wav", {"-c:a", "adpcm_ms"}},
      {"be.aiff", {"-c:a", "pcm_s16be"}},
      {"pcm.caf", {"-c:a", "pcm_s16le"}},
      {"aac.m4a", {"-c:a", "aac", "-b:a", "128k"}},
      {"alac.m4a", {"-c:a", "alac"}},
      {"flac.mkv", {"-c:a", "flac"}},
      {"vorbis.webm", {"-c:a", "libvorbis"}},
      {"vorbis.ogg", {"-c:a", "libvorbis"}},
      {"flac.ogg", {"-c:a", "flac"}},
      {"tone.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"}},
      {"tone.mp2", {"-c:a", "mp2", "-f", "mp2"}},
      {"tone.flac", {"-c:a", "flac"}},
  };
  for (const auto& c : cases) {
    auto samples = decode_audio_file(encoded(c.file, c.options).string());
    ASSERT_TRUE(samples.ok()) << c.file << ": " << samples.error().display();
    EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 1000.0) << c.file;
    EXPECT_NEAR(rms(samples.value()), 0.5 / std::sqrt(2.0), 0.03) << c.file;
    EXPECT_NEAR(frequency(samples.value()), 440.0, 3.0) << c.file;
  }
}

TEST_F(Decode, RefusalsAndTheirTexts) {
  const std::string probe = "Audio decode error: unsupported feature: core (probe): no suitable format reader found";
  fs::path empty = dir.path() / "empty.wav";
  std::ofstream(empty).close();
  EXPECT_EQ(decode_audio_file(empty.string()).error().display(), probe);

  fs::path text = dir.path() / "notes.mp3";
  std::ofstream(text) << "just some words, no audio at all\n";
  EXPECT_EQ(decode_audio_file(text.string()).error().display(), probe);

  // Raw AAC in ADTS frames: a container this reader list does not take.
  EXPECT_EQ(decode_audio_file(encoded("raw.aac", {"-c:a", "aac", "-f", "adts"}).string()).error().display(), probe);

  auto opus = decode_audio_file(encoded("voice.ogg", {"-c:a", "libopus"}).string());
  EXPECT_EQ(opus.error().display(), "Audio decode error: unsupported feature: core (codec):unsupported codec");

  auto missing = decode_audio_file((dir.path() / "missing.wav").string());
  EXPECT_EQ(missing.error().kind(), ErrorKind::SettingsIo);
  EXPECT_EQ(missing.error().display(), "Settings I/O error: No such file or directory (os error 2)");

  // A header and no sample at all.
  fs::path no_samples = dir.path() / "header-only.wav";
  write_float_wav(no_samples, 1, 16000, {});
  EXPECT_EQ(decode_audio_file(no_samples.string()).error().kind(), ErrorKind::NoAudio);
}

TEST_F(Decode, TheContentDecidesNotTheName) {
  const fs::path source = encoded("plain.wav", {"-c:a", "pcm_s16le"});
  for (std::string name : {"actually-wav.m4a", ".wav", "noextension", "trailing."}) {
    fs::path p = dir.path() / name;
    fs::copy_file(source, p);
    auto samples = decode_audio_file(p.string());
    ASSERT_TRUE(samples.ok()) << name << ": " << samples.error().display();
    EXPECT_NEAR(static_cast<double>(samples->size()), 16000.0, 1.0) << name;
  }
}

TEST_F(Decode, MixdownAveragesEachFrame) {
  fs::path stereo = dir.path() / "stereo.wav";
  write_float_wav(stereo, 2, 16000, {0.5f, -0.5f, 1.0f, 0.5f, -0.25f, -0.75f});
  EXPECT_EQ(decode_audio_file(stereo.string()).value(), (std::vector<float>{0.0f, 0.75f, -0.5f}));

  fs::path mono = dir.path() / "mono.wav";
  std::vector<float> values = {0.1f, -0.3f, 0.7f, 1.5f};
  write_float_wav(mono, 1, 16000, values);
  EXPECT_EQ(decode_audio_file(mono.string()).value(), values);
}

// The limit is a parameter, so that the boundary is tried on seconds of audio, not 30 minutes.
TEST_F(Decode, ThirtyMinuteLimit) {
  EXPECT_EQ(kImportLimitSeconds, 1800u);
  constexpr uint64_t kLimit = 3;
  const std::string limit = "Audio decode error: Audio file is longer than the 30 minute import limit";
  fs::path exact = dir.path() / "exact.wav";
  write_silent_wav(exact, 1, 16000, kLimit * 16000);
  auto ok = decode_audio_file(exact.string(), kLimit);
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->size(), kLimit * 16000);

  fs::path over = dir.path() / "over.wav";
  write_silent_wav(over, 1, 16000, kLimit * 16000 + 1);
  EXPECT_EQ(decode_audio_file(over.string(), kLimit).error().display(), limit);

  // At the file's own rate: 8 kHz stereo, one frame past the limit.
  fs::path stereo = dir.path() / "over-8k.wav";
  write_silent_wav(stereo, 2, 8000, kLimit * 8000 + 1);
  EXPECT_EQ(decode_audio_file(stereo.string(), kLimit).error().display(), limit);
}

TEST_F(Decode, ATruncatedFileDecodesUpToItsEnd) {
  fs::path mp3 = encoded("whole.mp3", {"-c:a", "libmp3lame", "-b:a", "128k"});
  fs::path cut = dir.path() / "cut.mp3";
  fs::copy_file(mp3, cut);
  fs::resize_file(cut, fs::file_size(mp3) / 2);
  auto samples = decode_audio_file(cut.string());
  ASSERT_TRUE(samples.ok()) << samples.error().display();
  EXPECT_NEAR(static_cast<double>(samples->size()), 8000.0, 1200.0);
}

// Overwrites [from, to) of a file with bytes from `fill` (called with each offset).
template <typename Fill>
void overwrite(const fs::path& path, std::streamoff from, std::streamoff to, Fill fill) {
  std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
  for (std::streamoff at = from; at < to; ++at) {
    int byte = fill(at);
    if (byte < 0) continue;
    f.seekp(at);
    f.put(static_cast<char>(byte));
  }
}

// Where the sample data of an MP4 file lies: [start, end) of its mdat box's contents.
std::pair<std::streamoff, std::streamoff> mdat_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t at = data.find("mdat");
  EXPECT_NE(at, std::string::npos);
  const auto* b = reinterpret_cast<const unsigned char*>(data.data()) + at - 4;
  const uint32_t size = (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | b[3];
  return {static_cast<std::streamoff>(at + 4), static_cast<std::streamoff>(at - 4 + size)};
}

// Where the FLAC frames of a file start: at each repeat of the first frame's sync code and
// fixed header bytes.
std::vector<std::streamoff> flac_frames(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::streamoff> frames;
  const size_t first = data.find("\xFF\xF8");
  if (first == std::string::npos) return frames;
  const std::string header = data.substr(first, 4);
  for (size_t at = first; at != std::string::npos; at = data.find(header, at + 1))
    frames.push_back(static_cast<std::streamoff>(at));
  return frames;
}

int skipped_packets(const testing::CapturedLog& log) {
  int warnings = 0;
  for (const auto& l : log.lines())
    if (l.level == LogLevel::Warn && l.target == "tavrin_lib::audio" &&
        l.message.rfind("Skipping undecodable audio packet: ", 0) == 0)
      ++warnings;
  return warnings;
}

// FFmpeg's AAC decoder reports damage with codes other than "invalid data"; any failure of one
// packet is a damaged packet.
TEST_F(Decode, DamagedPacketsAreSkippedWithAWarning) {
  fs::path flac = dir.path() / "damaged.flac";
  fs::copy_file(encoded("whole.flac", {"-c:a", "flac"}), flac);
  const auto flac_size = static_cast<std::streamoff>(fs::file_size(flac));
  overwrite(flac, flac_size / 3, flac_size / 3 + 2000, [&](std::streamoff at) {
    return (at - flac_size / 3) % 97 == 0 ? 0x5A : -1;
  });

  // Damage only a frame's closing checksum: the audio still parses, and only the checksum tells.
  fs::path checksum = dir.path() / "bad-checksum.flac";
  fs::copy_file(encoded("whole.flac", {"-c:a", "flac"}), checksum);
  const std::vector<std::streamoff> frames = flac_frames(checksum);
  ASSERT_GE(frames.size(), 4u);
  overwrite(checksum, frames[2] - 2, frames[2], [](std::streamoff) { return 0xA5; });

  fs::path m4a = dir.path() / "damaged.m4a";
  fs::copy_file(encoded("whole.m4a", {"-c:a", "aac", "-b:a", "128k"}), m4a);
  auto [start, end] = mdat_of(m4a);
  uint64_t noise = 1;
  overwrite(m4a, start + (end - start) * 2 / 5, start + (end - start) * 3 / 5, [&](std::streamoff) {
    noise = noise * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<int>(noise >> 56);
  });

  for (const fs::path& file : {flac, checksum, m4a}) {
    log->uninstall();
    log = testing::CapturedLog::install();
    auto samples = decode_audio_file(file.string());
    ASSERT_TRUE(samples.ok()) << file.filename() << ": " << samples.error().display();
    EXPECT_GE(skipped_packets(*log), 1) << file.filename();
    EXPECT_LT(samples->size(), 16000u) << file.filename();
    EXPECT_GT(samples->size(), 8000u) << file.filename();
  }
}

TEST_F(Decode, AFileWhosePacketsAreAllDamagedHasNoAudio) {
  fs::path m4a = dir.path() / "all-damaged.m4a";
  fs::copy_file(encoded("whole.m4a", {"-c:a", "aac", "-b:a", "128k"}), m4a);
  auto [start, end] = mdat_of(m4a);
  overwrite(m4a, start, end, [](std::streamoff) { return 0xFF; });
  auto samples = decode_audio_file(m4a.string());
  ASSERT_FALSE(samples.ok());
  EXPECT_EQ(samples.error().kind(), ErrorKind::NoAudio) << samples.error().display();
  EXPECT_GE(skipped_packets(*log), 1);
}

// A 56-byte WAV whose metadata chunk claims about 2 GB: refused as before, without FFmpeg ever
// being allowed an allocation of that size.
TEST_F(Decode, ALengthFieldCannotReserveGigabytes) {
  std::string wav = "RIFF";
  put_u32(wav, 0x7fffffff);
  wav += "WAVEfmt ";
  put_u32(wav, 16);
  put_u16(wav, 1);
  put_u16(wav, 1);
  put_u32(wav, 16000);
  put_u32(wav, 32000);
  put_u16(wav, 2);
  put_u16(wav, 16);
  wav += "LIST";
  put_u32(wav, 0x7ffffff0);
  wav += "INFOINAM";
  put_u32(wav, 0x7fffff00);
  ASSERT_EQ(wav.size(), 56u);
  fs::path p = dir.path() / "claims-2gb.wav";
  std::ofstream(p, std::ios::binary) << wav;

  EXPECT_EQ(decode_audio_file(p.string()).error().display(),
            "Audio decode error: unsupported feature: core (probe): no suitable format reader found");
  void* huge = av_malloc(size_t{1} << 30);
  EXPECT_EQ(huge, nullptr);
  av_free(huge);
  void* legal = av_malloc(size_t{16} << 20);
  EXPECT_NE(legal, nullptr);
  av_free(legal);
}

// Mixed down and resampled as the packets arrive, the output is what mixing the whole track and
// resampling it at once gives, bit for bit.
TEST_F(Decode, StreamedOutputIsTheWholeBufferResult) {
  struct Case {
    uint32_t rate;
    uint16_t channels;
    size_t frames;
  };
  std::mt19937 random(11);
  std::uniform_int_distribution<int> value(-32768, 32767);
  for (Case c : {Case{48000, 1, 6}, Case{8000, 1, 2}, Case{44100, 1, 1000}, Case{44100, 2, 120 * 44100},
                 Case{48000, 2, 120 * 48000}, Case{22050, 1, 30 * 22050}}) {
    std::vector<int16_t> pcm(c.frames * c.channels);
    for (auto& x : pcm) x = static_cast<int16_t>(value(random));
    fs::path p = dir.path() / "pcm.wav";
    {
      std::ofstream out(p, std::ios::binary);
      out << wav_header(1, c.channels, c.rate, 16, c.frames);
      out.write(reinterpret_cast<const char*>(pcm.data()), static_cast<std::streamsize>(pcm.size() * 2));
    }
    std::vector<float> mono;
    mono.reserve(c.frames);
    for (size_t i = 0; i < pcm.size(); i += c.channels) {
      float sum = -0.0f;
      for (size_t k = 0; k < c.channels; ++k) sum += static_cast<float>(pcm[i + k]) / 32768.0f;
      mono.push_back(sum / static_cast<float>(c.channels));
    }
    const std::vector<float> expected = resample_to_16k(mono, c.rate);

    auto samples = decode_audio_file(p.string());
    ASSERT_TRUE(samples.ok()) << samples.error().display();
    ASSERT_EQ(samples->size(), expected.size()) << c.rate << " Hz, " << c.frames << " frames";
    EXPECT_EQ(std::memcmp(samples->data(), expected.data(), expected.size() * sizeof(float)), 0)
        << c.rate << " Hz, " << c.channels << " channels, " << c.frames << " frames";
    fs::remove(p);
  }
}

TEST_F(Decode, TwentyMinutesAt48kHzStereoFitAndThirtyOneDoNot) {
  fs::path twenty = dir.path() / "twenty.wav";
  write_silent_wav(twenty, 2, 48000, 20ull * 60 * 48000);
  auto ok = decode_audio_file(twenty.string());
  ASSERT_TRUE(ok.ok()) << ok.error().display();
  EXPECT_EQ(ok->size(), 19'200'000u);
  fs::remove(twenty);

  fs::path over = dir.path() / "thirty-one.wav";
  write_silent_wav(over, 2, 48000, 31ull * 60 * 48000);
  EXPECT_EQ(decode_audio_file(over.string()).error().display(),
            "Audio decode error: Audio file is longer than the 30 minute import limit");
}

}  // namespace
}  // namespace tavrin
