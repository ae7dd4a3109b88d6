#pragma once
// Writes a tiny speech model in the legacy ggml file format of whisper.cpp for the tests: one
// encoder and one decoder layer of width 64 and the full multilingual vocabulary, with weights
// chosen so that the decoder ignores the audio, names a fixed language when asked to detect one
// and then writes a fixed sequence of words.

#include <filesystem>
#include <string>
#include <vector>

namespace tavrin::testing {

struct SyntheticModelSpec {
  std::vector<std::string> words = {" bonjour", " le", " monde"};  // emitted in this order
  int detected_language_id = 6;                                     // 6 is "fr", 0 is "en"
};

void write_synthetic_model(const std::filesystem::path& path, const SyntheticModelSpec& spec = {});

}  // namespace tavrin::testing
