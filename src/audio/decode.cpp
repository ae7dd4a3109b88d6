// Imported audio files decoded with FFmpeg into 16 kHz mono samples, within memory bounds.
#include "audio/decode.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
}

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <system_error>

#include "audio/resample.h"
#include "base/logging.h"

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::audio";
constexpr int kReadAheadBytes = 64 * 1024;
// The largest single allocation FFmpeg may make. A legal audio file needs a few megabytes at most
// (index tables of a long MP4, a cover picture); a damaged length field must not reserve gigabytes.
constexpr size_t kMaxAllocation = size_t{128} << 20;
constexpr const char* kNoReaderText = "unsupported feature: core (probe): no suitable format reader found";
constexpr const char* kNoCodecText = "unsupported feature: core (codec):unsupported codec";

std::string av_text(int err) {
  char buf[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(err, buf, sizeof buf);
  return buf;
}

// The container readers accepted, by FFmpeg's demuxer names.
bool accepted_reader(std::string_view name) {
  static constexpr std::array<std::string_view, 8> kReaders = {
      "wav", "aiff", "caf", "mov,mp4,m4a,3gp,3g2,mj2", "matroska,webm", "ogg", "mp3", "flac"};
  for (auto r : kReaders)
    if (r == name) return true;
  return false;
}

bool accepted_codec(AVCodecID id) {
  switch (id) {
    case AV_CODEC_ID_PCM_S8:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_S16BE:
    case AV_CODEC_ID_PCM_U16LE:
    case AV_CODEC_ID_PCM_U16BE:
    case AV_CODEC_ID_PCM_S24LE:
    case AV_CODEC_ID_PCM_S24BE:
    case AV_CODEC_ID_PCM_U24LE:
    case AV_CODEC_ID_PCM_U24BE:
    case AV_CODEC_ID_PCM_S32LE:
    case AV_CODEC_ID_PCM_S32BE:
    case AV_CODEC_ID_PCM_U32LE:
    case AV_CODEC_ID_PCM_U32BE:
    case AV_CODEC_ID_PCM_F32LE:
    case AV_CODEC_ID_PCM_F32BE:
    case AV_CODEC_ID_PCM_F64LE:
    case AV_CODEC_ID_PCM_F64BE:
    case AV_CODEC_ID_PCM_ALAW:
    case AV_CODEC_ID_PCM_MULAW:
    case AV_CODEC_ID_ADPCM_IMA_WAV:
    case AV_CODEC_ID_ADPCM_IMA_QT:
    case AV_CODEC_ID_ADPCM_MS:
    case AV_CODEC_ID_MP1:
    case AV_CODEC_ID_MP2:
    case AV_CODEC_ID_MP3:
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_ALAC:
    case AV_CODEC_ID_FLAC:
    case AV_CODEC_ID_VORBIS:
      return true;
    default:
      return false;
  }
}

// The open file behind FFmpeg's read-ahead stream.
struct FileSource {
  int fd = -1;
  ~FileSource() {
    if (fd >= 0) ::close(fd);
  }

  static int read(void* opaque, uint8_t* buf, int size) {
    auto* self = static_cast<FileSource*>(opaque);
    while (true) {
      ssize_t n = ::read(self->fd, buf, static_cast<size_t>(size));
      if (n > 0) return static_cast<int>(n);
      if (n == 0) return AVERROR_EOF;
      if (errno != EINTR) return AVERROR(errno);
    }
  }

  static int64_t seek(void* opaque, int64_t offset, int whence) {
    auto* self = static_cast<FileSource*>(opaque);
    if (whence & AVSEEK_SIZE) {
      struct stat st {};
      if (::fstat(self->fd, &st) != 0) return AVERROR(errno);
      return st.st_size;
    }
    off_t r = ::lseek(self->fd, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return r < 0 ? AVERROR(errno) : r;
  }
};

struct Resources {
  FileSource file;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVCodecContext* codec = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;

  ~Resources() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) {
      av_freep(&io->buffer);
      avio_context_free(&io);
    }
  }
};

// Converts one decoded frame into interleaved floats at full scale.
void convert_frame(const AVFrame* frame, int channels, std::vector<float>& out) {
  const size_t frames = static_cast<size_t>(frame->nb_samples);
  const size_t needed = frames * static_cast<size_t>(channels);
  if (out.size() < needed) out.assign(needed, 0.0f);
  const auto format = static_cast<AVSampleFormat>(frame->format);
  const bool planar = av_sample_fmt_is_planar(format) != 0;
  const AVSampleFormat packed = av_get_packed_sample_fmt(format);
  for (size_t i = 0; i < frames; ++i) {
    for (int c = 0; c < channels; ++c) {
      const uint8_t* base = planar ? frame->extended_data[c] : frame->extended_data[0];
      const size_t at = planar ? i : i * static_cast<size_t>(channels) + static_cast<size_t>(c);
      float v = 0.0f;
      switch (packed) {
        case AV_SAMPLE_FMT_U8:
          v = static_cast<float>(base[at]) / 128.0f - 1.0f;
          break;
        case AV_SAMPLE_FMT_S16: {
          int16_t x;
          std::memcpy(&x, base + 2 * at, 2);
          v = static_cast<float>(x) / 32768.0f;
          break;
        }
        case AV_SAMPLE_FMT_S32: {
          int32_t x;
          std::memcpy(&x, base + 4 * at, 4);
          v = static_cast<float>(static_cast<double>(x) / 2147483648.0);
          break;
        }
        case AV_SAMPLE_FMT_S64: {
          int64_t x;
          std::memcpy(&x, base + 8 * at, 8);
          v = static_cast<float>(static_cast<double>(x) / 9223372036854775808.0);
          break;
        }
        case AV_SAMPLE_FMT_FLT:
          std::memcpy(&v, base + 4 * at, 4);
          break;
        case AV_SAMPLE_FMT_DBL: {
          double x;
          std::memcpy(&x, base + 8 * at, 8);
          v = static_cast<float>(x);
          break;
        }
        default:
          break;
      }
      out[i * static_cast<size_t>(channels) + static_cast<size_t>(c)] = v;
    }
  }
}

// Failures of a single packet that mean the packet was damaged: anything but running out of
// memory and the decoder's normal "again" and "end of stream" answers. FFmpeg's decoders report
// damaged data with many codes besides AVERROR_INVALIDDATA (the AAC decoder among them).
bool damaged_packet(int err) { return err != AVERROR(ENOMEM) && err != AVERROR(EAGAIN) && err != AVERROR_EOF; }

// Decodes the track packet by packet, mixing every frame down and resampling to 16 kHz as the
// frames arrive, so that memory follows the 16 kHz output and not the file's own rate.
class Decoder {
 public:
  Decoder(Resources& r, int track, uint32_t rate, uint64_t limit_seconds, std::vector<float>& out)
      : r_(r),
        track_(track),
        rate_(rate),
        limit_seconds_(limit_seconds),
        limit_output_(limit_seconds * kSpeechSampleRate),
        out_(out),
        resampler_(rate, out) {}

  Status run() {
    while (true) {
      int got = av_read_frame(r_.format, r_.packet);
      if (got == AVERROR_EOF) break;
      if (got < 0) return AppError::audio_decode(av_text(got));
      if (r_.packet->stream_index != track_) {
        av_packet_unref(r_.packet);
        continue;
      }
      Status s = decode(r_.packet);
      av_packet_unref(r_.packet);
      if (!s.ok()) return s;
      if (over_limit_) return limit_error();
    }
    // The decoder may still hold frames (codec delay).
    if (avcodec_send_packet(r_.codec, nullptr) >= 0) {
      if (Status s = receive(); !s.ok()) return s;
      if (over_limit_) return limit_error();
    }
    resampler_.finish();
    if (out_.size() > limit_output_) return limit_error();
    return {};
  }

  bool produced_nothing() const { return total_mono_ == 0; }

 private:

  static AppError limit_error() { return AppError::audio_decode("Audio file is longer than the 30 minute import limit"); }

  Status decode(AVPacket* packet) {
    // "Again" means the decoder wants its frames taken before it takes this packet.
    for (int attempt = 0; attempt < 64; ++attempt) {
      int sent = avcodec_send_packet(r_.codec, packet);
      if (sent == AVERROR(EAGAIN)) {
        if (Status s = receive(); !s.ok()) return s;
        if (over_limit_) return {};
        continue;
      }
      if (sent == AVERROR(ENOMEM)) return AppError::audio_decode(av_text(sent));
      if (sent < 0) {
        if (damaged_packet(sent)) log_warn(kTarget, "Skipping undecodable audio packet: {}", av_text(sent));
        return {};
      }
      return receive();
    }
    log_warn(kTarget, "Skipping undecodable audio packet: {}", av_text(AVERROR(EAGAIN)));
    return {};
  }

  Status receive() {
    while (true) {
      int got = avcodec_receive_frame(r_.codec, r_.frame);
      if (got == AVERROR(EAGAIN) || got == AVERROR_EOF) return {};
      if (got == AVERROR(ENOMEM)) return AppError::audio_decode(av_text(got));
      if (got < 0) {
        log_warn(kTarget, "Skipping undecodable audio packet: {}", av_text(got));
        return {};
      }
      if (r_.frame->sample_rate > 0) set_rate(static_cast<uint32_t>(r_.frame->sample_rate));
      const int channels = r_.frame->ch_layout.nb_channels;
      if (channels > 0 && r_.frame->nb_samples > 0) {
        convert_frame(r_.frame, channels, interleaved_);
        mix_down(static_cast<size_t>(r_.frame->nb_samples) * static_cast<size_t>(channels), channels);
      }
      av_frame_unref(r_.frame);
      if (over_limit_) return {};
    }
  }

  // A new rate applies from here on: what came before is finished at its own rate.
  void set_rate(uint32_t rate) {
    if (rate == rate_) return;
    if (resampler_.pushed() > 0) resampler_.finish();
    resampler_ = StreamingResampler(rate, out_);
    rate_ = rate;
  }

  void mix_down(size_t count, int channels) {
    const size_t group = static_cast<size_t>(channels);
    const uint64_t limit = limit_seconds_ * static_cast<uint64_t>(rate_);
    mono_.clear();
    for (size_t start = 0; start < count; start += group) {
      const size_t end = std::min(count, start + group);
      float sum = -0.0f;
      for (size_t i = start; i < end; ++i) sum += interleaved_[i];
      mono_.push_back(sum / static_cast<float>(end - start));
      if (++total_mono_ > limit) {
        over_limit_ = true;
        return;
      }
    }
    resampler_.push(mono_);
    // (The resampler may hold one output it takes back at the end.)
    if (out_.size() > limit_output_ + 1) over_limit_ = true;
  }

  Resources& r_;
  int track_;
  uint32_t rate_;
  uint64_t limit_seconds_;
  uint64_t limit_output_;  // the limit at 16 kHz: a file whose rate changes on the way is held to it as well
  std::vector<float>& out_;
  StreamingResampler resampler_;
  std::vector<float> interleaved_;
  std::vector<float> mono_;  // one frame's mixed samples
  uint64_t total_mono_ = 0;
  bool over_limit_ = false;
};

// Room for the output when the container states a duration. A wrong claim costs address space
// only, and never more than 30 minutes at 16 kHz.
void reserve_for(std::vector<float>& out, int64_t duration, uint64_t limit_seconds) {
  if (duration <= 0) return;
  const double seconds = std::min(static_cast<double>(duration) / AV_TIME_BASE + 1.0,
                                  static_cast<double>(limit_seconds));
  out.reserve(static_cast<size_t>(seconds * kSpeechSampleRate) + 1);
}

}  // namespace

Result<std::vector<float>> decode_audio_file(const std::string& path, uint64_t limit_seconds) {
  static std::once_flag setup;
  std::call_once(setup, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxAllocation);
  });

  Resources r;
  r.file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (r.file.fd < 0) return to_settings_io_error(std::error_code(errno, std::system_category()));

  auto* buffer = static_cast<unsigned char*>(av_malloc(kReadAheadBytes));
  if (!buffer) return AppError::audio_decode(av_text(AVERROR(ENOMEM)));
  r.io = avio_alloc_context(buffer, kReadAheadBytes, 0, &r.file, &FileSource::read, nullptr, &FileSource::seek);
  if (!r.io) {
    av_free(buffer);
    return AppError::audio_decode(av_text(AVERROR(ENOMEM)));
  }

  // The reader is chosen by the content alone: no name is handed over, so no extension counts.
  r.format = avformat_alloc_context();
  if (!r.format) return AppError::audio_decode(av_text(AVERROR(ENOMEM)));
  r.format->pb = r.io;
  r.format->flags |= AVFMT_FLAG_CUSTOM_IO;
  int opened = avformat_open_input(&r.format, "", nullptr, nullptr);
  if (opened < 0) {
    if (opened == AVERROR_INVALIDDATA || opened == AVERROR_EOF) return AppError::audio_decode(kNoReaderText);
    return AppError::audio_decode(av_text(opened));
  }
  if (!accepted_reader(r.format->iformat->name)) return AppError::audio_decode(kNoReaderText);
  // Some readers (MPEG audio, FLAC, Ogg) learn a track's parameters from its first packets; the
  // packets read here are handed out again below. Its failure leaves what the header said.
  (void)avformat_find_stream_info(r.format, nullptr);

  const int track = av_find_best_stream(r.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (track < 0) return AppError::audio_decode("No default audio track found");
  for (unsigned i = 0; i < r.format->nb_streams; ++i)
    if (static_cast<int>(i) != track) r.format->streams[i]->discard = AVDISCARD_ALL;
  const AVCodecParameters* params = r.format->streams[track]->codecpar;
  if (params->codec_id == AV_CODEC_ID_NONE) return AppError::audio_decode("Unsupported audio codec");
  const AVCodec* codec = accepted_codec(params->codec_id) ? avcodec_find_decoder(params->codec_id) : nullptr;
  if (!codec) return AppError::audio_decode(kNoCodecText);
  r.codec = avcodec_alloc_context3(codec);
  if (!r.codec) return AppError::audio_decode(av_text(AVERROR(ENOMEM)));
  if (int e = avcodec_parameters_to_context(r.codec, params); e < 0) return AppError::audio_decode(av_text(e));
  // A FLAC frame ends in a checksum that FFmpeg ignores unless asked; damage that still parses
  // would otherwise decode into noise instead of being skipped as a damaged packet.
  if (params->codec_id == AV_CODEC_ID_FLAC) r.codec->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
  if (int e = avcodec_open2(r.codec, codec, nullptr); e < 0) return AppError::audio_decode(av_text(e));

  r.packet = av_packet_alloc();
  r.frame = av_frame_alloc();
  if (!r.packet || !r.frame) return AppError::audio_decode(av_text(AVERROR(ENOMEM)));

  std::vector<float> out;
  reserve_for(out, r.format->duration, limit_seconds);
  Decoder decoder(r, track, params->sample_rate > 0 ? static_cast<uint32_t>(params->sample_rate) : 16000,
                  limit_seconds, out);
  if (Status s = decoder.run(); !s.ok()) return s.take_error();
  if (decoder.produced_nothing()) return AppError::no_audio();
  return out;
}

}  // namespace tavrin
