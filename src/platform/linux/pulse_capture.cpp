// Capture on PulseAudio: listing non-monitor sources and recording one through a stream.
#include "platform/linux/pulse_capture.h"

#include <pulse/pulseaudio.h>

#include <fmt/format.h>

#include <atomic>
#include <mutex>

namespace tavrin::platform {

namespace {

// One connection to the server with its own event thread.
class PaSession {
 public:
  static Result<std::unique_ptr<PaSession>> connect(const std::optional<std::string>& server) {
    auto s = std::unique_ptr<PaSession>(new PaSession());
    s->loop_ = pa_threaded_mainloop_new();
    if (!s->loop_) return AppError::other(backend_error_text("cannot create the PulseAudio event loop"));
    s->ctx_ = pa_context_new(pa_threaded_mainloop_get_api(s->loop_), "Tavrin");
    if (!s->ctx_) return AppError::other(backend_error_text("cannot create a PulseAudio context"));
    pa_context_set_state_callback(
        s->ctx_, [](pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<PaSession*>(self)->loop_, 0); },
        s.get());
    if (pa_context_connect(s->ctx_, server ? server->c_str() : nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return AppError::other(backend_error_text(pa_strerror(pa_context_errno(s->ctx_))));
    }
    if (pa_threaded_mainloop_start(s->loop_) < 0) {
      return AppError::other(backend_error_text("cannot start the PulseAudio event loop"));
    }
    s->started_ = true;
    pa_threaded_mainloop_lock(s->loop_);
    while (true) {
      pa_context_state_t st = pa_context_get_state(s->ctx_);
      if (st == PA_CONTEXT_READY) break;
      if (!PA_CONTEXT_IS_GOOD(st)) {
        std::string text = pa_strerror(pa_context_errno(s->ctx_));
        pa_threaded_mainloop_unlock(s->loop_);
        return AppError::other(backend_error_text(text));
      }
      pa_threaded_mainloop_wait(s->loop_);
    }
    pa_threaded_mainloop_unlock(s->loop_);
    return s;
  }

  ~PaSession() {
    if (loop_ && started_) pa_threaded_mainloop_lock(loop_);
    if (ctx_) {
      pa_context_set_state_callback(ctx_, nullptr, nullptr);
      pa_context_disconnect(ctx_);
      pa_context_unref(ctx_);
    }
    if (loop_ && started_) {
      pa_threaded_mainloop_unlock(loop_);
      pa_threaded_mainloop_stop(loop_);
    }
    if (loop_) pa_threaded_mainloop_free(loop_);
  }

  pa_threaded_mainloop* loop() { return loop_; }
  pa_context* ctx() { return ctx_; }
  void lock() { pa_threaded_mainloop_lock(loop_); }
  void unlock() { pa_threaded_mainloop_unlock(loop_); }
  void signal() { pa_threaded_mainloop_signal(loop_, 0); }

  // Waits, with the lock held, until the operation has finished. False when the connection
  // broke meanwhile.
  bool wait(pa_operation* op) {
    if (!op) return false;
    while (pa_operation_get_state(op) == PA_OPERATION_RUNNING) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_))) {
        pa_operation_cancel(op);
        pa_operation_unref(op);
        return false;
      }
      pa_threaded_mainloop_wait(loop_);
    }
    bool done = pa_operation_get_state(op) == PA_OPERATION_DONE;
    pa_operation_unref(op);
    return done;
  }

  std::string error_text() { return pa_strerror(pa_context_errno(ctx_)); }

 private:
  PaSession() = default;
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* ctx_ = nullptr;
  bool started_ = false;
};

// Wakes PaSession::wait from an operation's callback.
struct Wake {
  PaSession* session;
};

struct SourceRecord {
  std::string name;         // PulseAudio's own name, used to connect
  std::string description;  // the friendly name
  bool has_description = false;
  bool is_monitor = false;
  pa_sample_spec spec{};
};

SourceRecord record_of(const pa_source_info* info) {
  SourceRecord r;
  r.name = info->name ? info->name : "";
  r.has_description = info->description != nullptr;
  if (info->description) r.description = info->description;
  r.is_monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  r.spec = info->sample_spec;
  return r;
}

struct ListQuery {
  PaSession* session;
  std::vector<SourceRecord> sources;
};

Result<std::vector<SourceRecord>> list_sources(PaSession& s) {
  ListQuery q{&s, {}};
  s.lock();
  pa_operation* op = pa_context_get_source_info_list(
      s.ctx(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<ListQuery*>(data);
        if (eol == 0 && info) q->sources.push_back(record_of(info));
        if (eol != 0) q->session->signal();
      },
      &q);
  bool ok = s.wait(op);
  std::string err = ok ? std::string() : s.error_text();
  s.unlock();
  if (!ok) return AppError::other(backend_error_text(err));
  return std::move(q.sources);
}

struct OneSourceQuery {
  PaSession* session;
  std::optional<SourceRecord> source;
};

// The source of that name, none when the server has none (or the query failed).
std::optional<SourceRecord> source_by_name(PaSession& s, const std::string& name) {
  OneSourceQuery q{&s, std::nullopt};
  s.lock();
  pa_operation* op = pa_context_get_source_info_by_name(
      s.ctx(), name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        auto* q = static_cast<OneSourceQuery*>(data);
        if (eol == 0 && info) q->source = record_of(info);
        if (eol != 0) q->session->signal();
      },
      &q);
  (void)s.wait(op);
  s.unlock();
  return q.source;
}

struct ServerQuery {
  PaSession* session;
  std::optional<std::string> default_source;
};

std::optional<std::string> default_source_name(PaSession& s) {
  ServerQuery q{&s, std::nullopt};
  s.lock();
  pa_operation* op = pa_context_get_server_info(
      s.ctx(),
      [](pa_context*, const pa_server_info* info, void* data) {
        auto* q = static_cast<ServerQuery*>(data);
        if (info && info->default_source_name && *info->default_source_name) q->default_source = info->default_source_name;
        q->session->signal();
      },
      &q);
  (void)s.wait(op);
  s.unlock();
  return q.default_source;
}

SampleFormat format_of(pa_sample_format_t f) {
  switch (f) {
    case PA_SAMPLE_U8: return SampleFormat::U8;
    case PA_SAMPLE_S16LE:
    case PA_SAMPLE_S16BE:
    case PA_SAMPLE_ALAW:
    case PA_SAMPLE_ULAW: return SampleFormat::I16;
    case PA_SAMPLE_S32LE:
    case PA_SAMPLE_S32BE:
    case PA_SAMPLE_S24LE:
    case PA_SAMPLE_S24BE:
    case PA_SAMPLE_S24_32LE:
    case PA_SAMPLE_S24_32BE: return SampleFormat::I32;
    default: return SampleFormat::F32;
  }
}

class PulseInputStream final : public InputStream {
 public:
  PulseInputStream(std::unique_ptr<PaSession> session, InputCallbacks callbacks, SampleFormat format)
      : session_(std::move(session)), callbacks_(std::move(callbacks)), format_(format) {}

  ~PulseInputStream() override {
    session_->lock();
    closing_ = true;
    if (stream_) {
      pa_stream_set_read_callback(stream_, nullptr, nullptr);
      pa_stream_set_state_callback(stream_, nullptr, nullptr);
      pa_stream_disconnect(stream_);
      pa_stream_unref(stream_);
      stream_ = nullptr;
    }
    session_->unlock();
    session_.reset();  // ends PulseAudio's thread for this stream
  }

  Status connect(const std::string& source, const StreamConfig& config) {
    pa_sample_spec spec{};
    spec.format = config.sample_format == SampleFormat::I16 ? PA_SAMPLE_S16NE : PA_SAMPLE_FLOAT32NE;
    spec.rate = config.sample_rate;
    spec.channels = static_cast<uint8_t>(config.channels);
    if (!pa_sample_spec_valid(&spec)) return to_audio_stream_error(StreamFailure::ConfigNotSupported);

    session_->lock();
    stream_ = pa_stream_new(session_->ctx(), "Recording", &spec, nullptr);
    if (!stream_) {
      std::string err = session_->error_text();
      session_->unlock();
      return to_audio_stream_error(StreamFailure::Backend, err);
    }
    pa_stream_set_state_callback(stream_, &PulseInputStream::on_state, this);
    pa_stream_set_read_callback(stream_, &PulseInputStream::on_read, this);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_usec_to_bytes(20000, &spec));
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(stream_, source.c_str(), &attr, flags) < 0) {
      std::string err = session_->error_text();
      session_->unlock();
      return to_audio_stream_error(StreamFailure::Backend, err);
    }
    while (true) {
      pa_stream_state_t st = pa_stream_get_state(stream_);
      if (st == PA_STREAM_READY) break;
      if (!PA_STREAM_IS_GOOD(st)) {
        int err = pa_context_errno(session_->ctx());
        session_->unlock();
        if (err == PA_ERR_NOENTITY) return to_audio_stream_error(StreamFailure::DeviceGone);
        return to_audio_stream_error(StreamFailure::Backend, pa_strerror(err));
      }
      pa_threaded_mainloop_wait(session_->loop());
    }
    session_->unlock();
    return {};
  }

  Status play() override {
    struct Uncork {
      PaSession* session;
      bool success = false;
    } u{session_.get()};
    session_->lock();
    bool ok = false;
    if (stream_ && pa_stream_get_state(stream_) == PA_STREAM_READY) {
      pa_operation* op = pa_stream_cork(
          stream_, 0,
          [](pa_stream*, int success, void* data) {
            auto* u = static_cast<Uncork*>(data);
            u->success = success != 0;
            u->session->signal();
          },
          &u);
      ok = session_->wait(op) && u.success;
    }
    session_->unlock();
    if (!ok) return AppError::other(kPlayFailedText);
    return {};
  }

 private:
  static void on_state(pa_stream* s, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    pa_stream_state_t st = pa_stream_get_state(s);
    if (st == PA_STREAM_FAILED && !self->closing_ && self->reported_ready_ && !self->reported_failure_) {
      self->reported_failure_ = true;
      int err = pa_context_errno(pa_stream_get_context(s));
      std::string text = (err == PA_ERR_KILLED || err == PA_ERR_NOENTITY || err == PA_ERR_CONNECTIONTERMINATED)
                             ? std::string(kDeviceGoneText)
                             : backend_error_text(pa_strerror(err));
      if (self->callbacks_.on_error) self->callbacks_.on_error(text);
    }
    if (st == PA_STREAM_READY) self->reported_ready_ = true;
    self->session_->signal();
  }

  static void on_read(pa_stream* s, size_t, void* data) {
    auto* self = static_cast<PulseInputStream*>(data);
    while (pa_stream_readable_size(s) > 0) {
      const void* bytes = nullptr;
      size_t n = 0;
      if (pa_stream_peek(s, &bytes, &n) < 0) return;
      if (n == 0) return;
      if (bytes) self->deliver(bytes, n);  // a hole (no data) is skipped
      pa_stream_drop(s);
    }
  }

  void deliver(const void* bytes, size_t n) {
    if (format_ == SampleFormat::I16) {
      if (callbacks_.on_i16) callbacks_.on_i16({static_cast<const int16_t*>(bytes), n / sizeof(int16_t)});
    } else if (callbacks_.on_f32) {
      callbacks_.on_f32({static_cast<const float*>(bytes), n / sizeof(float)});
    }
  }

  std::unique_ptr<PaSession> session_;
  InputCallbacks callbacks_;
  SampleFormat format_;
  pa_stream* stream_ = nullptr;
  bool closing_ = false;
  bool reported_ready_ = false;
  bool reported_failure_ = false;
};

class PulseInputDevice final : public InputDevice {
 public:
  PulseInputDevice(std::optional<std::string> server, SourceRecord source)
      : server_(std::move(server)), source_(std::move(source)) {}

  Result<std::string> name() override {
    if (!source_.has_description) return AppError::other("the device has no description");
    return source_.description;
  }

  Result<StreamConfig> default_input_config() override {
    auto current = fresh();
    if (!current.ok()) return current.take_error();
    const pa_sample_spec& spec = current->spec;
    return StreamConfig{spec.channels, spec.rate, format_of(spec.format)};
  }

  Result<std::vector<ConfigRange>> supported_input_configs() override {
    auto current = fresh();
    if (!current.ok()) return current.take_error();
    const pa_sample_spec& spec = current->spec;
    // The server converts for its clients; offered are the source's own rate and channels in
    // the two formats this layer streams.
    return std::vector<ConfigRange>{{spec.channels, spec.rate, spec.rate, SampleFormat::F32},
                                    {spec.channels, spec.rate, spec.rate, SampleFormat::I16}};
  }

  Result<std::unique_ptr<InputStream>> build_input_stream(const StreamConfig& config, InputCallbacks callbacks) override {
    if (config.sample_format != SampleFormat::F32 && config.sample_format != SampleFormat::I16) {
      return to_audio_stream_error(StreamFailure::ConfigNotSupported);
    }
    auto session = PaSession::connect(server_);
    if (!session.ok()) return to_audio_stream_error(StreamFailure::Backend, strip_backend(session.error().text()));
    auto stream = std::make_unique<PulseInputStream>(std::move(session.value()), std::move(callbacks), config.sample_format);
    Status connected = stream->connect(source_.name, config);
    if (!connected.ok()) return connected.take_error();
    return std::unique_ptr<InputStream>(std::move(stream));
  }

 private:
  static std::string strip_backend(const std::string& text) {
    static const std::string prefix = backend_error_text("");
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
  }

  Result<SourceRecord> fresh() {
    auto session = PaSession::connect(server_);
    if (!session.ok()) return session.take_error();
    auto found = source_by_name(*session.value(), source_.name);
    if (!found) return AppError::other(kDeviceGoneText);
    return std::move(*found);
  }

  std::optional<std::string> server_;
  SourceRecord source_;
};

}  // namespace

PulseAudioHost::PulseAudioHost(std::optional<std::string> server) : server_(std::move(server)) {}

std::shared_ptr<InputDevice> PulseAudioHost::default_input_device() {
  auto session = PaSession::connect(server_);
  if (!session.ok()) return nullptr;
  auto name = default_source_name(*session.value());
  if (!name) return nullptr;
  auto source = source_by_name(*session.value(), *name);
  if (!source) return nullptr;
  return std::make_shared<PulseInputDevice>(server_, std::move(*source));
}

Result<std::vector<std::shared_ptr<InputDevice>>> PulseAudioHost::input_devices() {
  auto session = PaSession::connect(server_);
  if (!session.ok()) return session.take_error();
  auto sources = list_sources(*session.value());
  if (!sources.ok()) return sources.take_error();
  std::vector<std::shared_ptr<InputDevice>> out;
  for (auto& s : sources.value()) {
    if (s.is_monitor) continue;
    out.push_back(std::make_shared<PulseInputDevice>(server_, std::move(s)));
  }
  return out;
}

}  // namespace tavrin::platform
