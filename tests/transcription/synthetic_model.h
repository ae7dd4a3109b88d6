#pragma once
// Writes a speech model in the legacy ggml file format of whisper.cpp for the tests and
// benchmarks: by default one encoder and one decoder layer of width 64 (tiny), or any width, head
// and layer count (the base model's 512, 8 and 6 cost what a real base model costs to run), and
// the full multilingual vocabulary, with weights chosen so that the decoder ignores the audio,
// names a fixed language when asked to detect one and then writes a fixed sequence of words.

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::testing {

struct SyntheticModelSpec {
  std::vector<std::string> words = {" bonjour", " le", " monde"};  // emitted in this order
  int detected_language_id = 6;                                     // 6 is "fr", 0 is "en"
  int width = 64;  // at least 64
  int heads = 1;
  int layers = 1;  // in the encoder and in the decoder
};

void write_synthetic_model(const std::filesystem::path& path, const SyntheticModelSpec& spec = {});

}  // namespace tavrin::testing
