#pragma once
// Transcription of an imported audio file: the path checks, the status machine's transcribing
// step, the speech chain in its high-quality mode, the rows and the events.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "records/records.h"
#include "runtime/state.h"
#include "transcription/whisper_backend.h"

namespace tavrin {

inline constexpr uint64_t kImportSizeLimitBytes = 536'870'912;  // 512 MiB
inline constexpr const char* kAudioFileNotFoundText = "Audio file not found";
inline constexpr const char* kAudioPathNotFileText = "Audio path is not a file";
inline constexpr const char* kAudioFileTooLargeText = "Audio file is larger than the 512 MB import limit";
inline constexpr const char* kImportBusyText = "Tavrin is already recording or transcribing";
inline constexpr const char* kImportQuittingText = "Tavrin is quitting";

struct FileTranscription {
  std::string text;
  uint64_t word_count = 0;
  uint64_t duration_ms = 0;  // the processing time, not the audio's length
};

// {text, wordCount, durationMs} in this order.
Json to_json(const FileTranscription& result);

// The checks made before anything else; the failure's text, or none when the file may be read.
std::optional<std::string> check_audio_path(const std::string& path);

// What the blocking part works with.
struct FileTranscriptionInput {
  std::string path;
  std::vector<DictionaryEntry> dictionary_entries;
  std::vector<Snippet> snippets;
  std::string language;
  std::string vocabulary_profile;
  Transforms transforms;
  std::shared_ptr<WhisperBackend> backend;
};

// Decoding to 16 kHz, the WAV, the correction list, recognition in the high-quality mode, then
// the transforms, the snippets and the dictionary. Blocking: for the blocking pool.
Result<std::string> transcribe_file_blocking(const FileTranscriptionInput& input);

using FileChain = std::function<Result<std::string>(const FileTranscriptionInput&)>;

// The command. Its failures are AppError Other carrying a plain text (the checks) or the
// display text of the failure; either way display() is the text the page receives.
Result<FileTranscription> transcribe_audio_file(AppHandle& app, const RuntimeHandle& runtime,
                                                const std::string& audio_path,
                                                const FileChain& chain = transcribe_file_blocking);

}  // namespace tavrin
