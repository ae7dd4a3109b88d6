// Writes the tiny synthetic speech model the recognition tests load.
#include "synthetic_model.h"

#include <ggml.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>

namespace tavrin::testing {

namespace {

constexpr int32_t kMagic = 0x67676d6c;
constexpr int kAudioCtx = 1500;
constexpr int kTextCtx = 448;
constexpr int kMels = 80;
constexpr int kVocab = 51865;
constexpr int kTextTokens = 50257;  // written to the file; the loader adds the special tokens

// Special token ids of the multilingual vocabulary.
constexpr int kEot = 50257;
constexpr int kSot = 50258;
constexpr int kNoTimestamps = 50363;
constexpr int kFirstWordId = 300;

class Writer {
 public:
  explicit Writer(const std::filesystem::path& path) : out_(path, std::ios::binary) {
    if (!out_) throw std::runtime_error("cannot write " + path.string());
  }
  void i32(int32_t v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void f32(float v) { out_.write(reinterpret_cast<const char*>(&v), 4); }
  void bytes(const std::string& s) { out_.write(s.data(), static_cast<std::streamsize>(s.size())); }

  // ne in ggml order (fastest-varying first); data in that layout.
  void tensor(const std::string& name, std::vector<int> ne, bool f16, const std::vector<float>& data) {
    size_t n = 1;
    for (int d : ne) n *= static_cast<size_t>(d);
    if (data.size() != n) throw std::logic_error("tensor size " + name);
    i32(static_cast<int32_t>(ne.size()));
    i32(static_cast<int32_t>(name.size()));
    i32(f16 ? 1 : 0);
    for (int d : ne) i32(d);
    bytes(name);
    if (f16) {
      std::vector<ggml_fp16_t> half(n);
      for (size_t i = 0; i < n; ++i) half[i] = ggml_fp32_to_fp16(data[i]);
      out_.write(reinterpret_cast<const char*>(half.data()), static_cast<std::streamsize>(n * sizeof(ggml_fp16_t)));
    } else {
      out_.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(n * sizeof(float)));
    }
  }
  void zeros(const std::string& name, std::vector<int> ne, bool f16) {
    size_t n = 1;
    for (int d : ne) n *= static_cast<size_t>(d);
    tensor(name, ne, f16, std::vector<float>(n, 0.0f));
  }
  void ones(const std::string& name, int n) { tensor(name, {n}, false, std::vector<float>(n, 1.0f)); }

 private:
  std::ofstream out_;
};

void block(Writer& w, int s, const std::string& prefix, bool cross, const std::vector<float>* mlp0_w,
           const std::vector<float>* mlp0_b, const std::vector<float>* mlp2_w) {
  auto attn = [&](const std::string& p) {
    w.ones(prefix + p + "_ln.weight", s);
    w.zeros(prefix + p + "_ln.bias", {s}, false);
    w.zeros(prefix + p + ".query.weight", {s, s}, true);
    w.zeros(prefix + p + ".query.bias", {s}, false);
    w.zeros(prefix + p + ".key.weight", {s, s}, true);
    w.zeros(prefix + p + ".value.weight", {s, s}, true);
    w.zeros(prefix + p + ".value.bias", {s}, false);
    w.zeros(prefix + p + ".out.weight", {s, s}, true);
    w.zeros(prefix + p + ".out.bias", {s}, false);
  };
  attn("attn");
  if (cross) attn("cross_attn");
  w.ones(prefix + "mlp_ln.weight", s);
  w.zeros(prefix + "mlp_ln.bias", {s}, false);
  if (mlp0_w) {
    w.tensor(prefix + "mlp.0.weight", {s, 4 * s}, true, *mlp0_w);
    w.tensor(prefix + "mlp.0.bias", {4 * s}, false, *mlp0_b);
    w.tensor(prefix + "mlp.2.weight", {4 * s, s}, true, *mlp2_w);
  } else {
    w.zeros(prefix + "mlp.0.weight", {s, 4 * s}, true);
    w.zeros(prefix + "mlp.0.bias", {4 * s}, false);
    w.zeros(prefix + "mlp.2.weight", {4 * s, s}, true);
  }
  w.zeros(prefix + "mlp.2.bias", {s}, false);
}

}  // namespace

void write_synthetic_model(const std::filesystem::path& path, const SyntheticModelSpec& spec) {
  if (spec.width < 64 || spec.heads < 1 || spec.width % spec.heads != 0 || spec.layers < 1)
    throw std::logic_error("unusable model shape");
  Writer w(path);
  w.i32(kMagic);
  const int s = spec.width;
  for (int v : {kVocab, kAudioCtx, s, spec.heads, spec.layers, kTextCtx, s, spec.heads, spec.layers, kMels, 1})
    w.i32(v);

  // Mel filters: 80 x 201, all zero (the encoder's output is never looked at).
  w.i32(kMels);
  w.i32(201);
  for (int i = 0; i < kMels * 201; ++i) w.f32(0.0f);

  // Vocabulary: the 256 single bytes (so any prompt can be tokenised, " " included), the words,
  // and unique filler strings.
  std::vector<std::string> vocab(kTextTokens);
  for (int i = 0; i < kTextTokens; ++i) vocab[i] = "\x7f" + std::to_string(i);
  for (int i = 0; i < 256; ++i) vocab[i] = std::string(1, static_cast<char>(i));
  for (size_t k = 0; k < spec.words.size(); ++k) vocab[kFirstWordId + k] = spec.words[k];
  w.i32(kTextTokens);
  for (const auto& t : vocab) {
    w.i32(static_cast<int32_t>(t.size()));
    w.bytes(t);
  }

  // The decoder is a chain on the last token: SOT -> language, no-timestamps -> word 0 -> ... ->
  // end of text. Each source token owns an input dimension, each target an output dimension;
  // one hidden unit of the feed-forward layer per link moves the one to the other.
  std::vector<std::pair<int, int>> links;
  links.push_back({kSot, kSot + 1 + spec.detected_language_id});
  int previous = kNoTimestamps;
  for (size_t k = 0; k < spec.words.size(); ++k) {
    links.push_back({previous, kFirstWordId + static_cast<int>(k)});
    previous = kFirstWordId + static_cast<int>(k);
  }
  links.push_back({previous, kEot});

  std::map<int, int> in_dim, out_dim;
  for (const auto& [from, to] : links) {
    if (!in_dim.count(from)) in_dim[from] = static_cast<int>(in_dim.size());
    if (!out_dim.count(to)) out_dim[to] = 32 + static_cast<int>(out_dim.size());
  }
  if (in_dim.size() > 32 || out_dim.size() > 32) throw std::logic_error("too many words");

  std::vector<float> te(static_cast<size_t>(s) * kVocab, 0.0f);
  for (const auto& [token, dim] : in_dim) te[static_cast<size_t>(token) * s + dim] = 1.0f;
  for (const auto& [token, dim] : out_dim) te[static_cast<size_t>(token) * s + dim] = 1.0f;

  std::vector<float> mlp0_w(static_cast<size_t>(4 * s) * s, 0.0f), mlp0_b(4 * s, 0.0f);
  std::vector<float> mlp2_w(static_cast<size_t>(s) * 4 * s, 0.0f);
  for (size_t j = 0; j < links.size(); ++j) {
    const auto& [from, to] = links[j];
    mlp0_w[j * s + in_dim[from]] = 1.0f;
    mlp0_b[j] = -2.0f;
    mlp2_w[static_cast<size_t>(out_dim[to]) * 4 * s + j] = 10.0f;
  }
  // The final norm looks only at the output dimensions.
  std::vector<float> ln_w(s, 0.0f);
  for (int d = 32; d < s; ++d) ln_w[d] = 4.0f;

  // Encoder: all zero, so that its output is exactly zero.
  w.zeros("encoder.positional_embedding", {s, kAudioCtx}, false);
  w.zeros("encoder.conv1.weight", {3, kMels, s}, true);
  w.zeros("encoder.conv1.bias", {1, s}, false);
  w.zeros("encoder.conv2.weight", {3, s, s}, true);
  w.zeros("encoder.conv2.bias", {1, s}, false);
  w.ones("encoder.ln_post.weight", s);
  w.zeros("encoder.ln_post.bias", {s}, false);
  for (int l = 0; l < spec.layers; ++l)
    block(w, s, "encoder.blocks." + std::to_string(l) + ".", false, nullptr, nullptr, nullptr);

  w.zeros("decoder.positional_embedding", {s, kTextCtx}, false);
  w.tensor("decoder.token_embedding.weight", {s, kVocab}, true, te);
  w.tensor("decoder.ln.weight", {s}, false, ln_w);
  w.zeros("decoder.ln.bias", {s}, false);
  // Only the last decoder layer carries the chain; the others pass their input on unchanged.
  for (int l = 0; l < spec.layers; ++l) {
    const bool last = l + 1 == spec.layers;
    block(w, s, "decoder.blocks." + std::to_string(l) + ".", true, last ? &mlp0_w : nullptr,
          last ? &mlp0_b : nullptr, last ? &mlp2_w : nullptr);
  }
}

}  // namespace tavrin::testing
