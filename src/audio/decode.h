#pragma once
// Decoding of imported audio files into 16 kHz mono samples.

#include <string>
#include <vector>

#include "base/error.h"

namespace tavrin {

inline constexpr uint64_t kImportLimitSeconds = 1800;

// Opens the file, finds the container reader from the content alone (WAV, AIFF, CAF, MP4/M4A,
// Matroska/WebM, Ogg, MPEG audio, FLAC), decodes the default audio track (PCM, IMA and
// Microsoft ADPCM, MPEG audio layers I-III, AAC, ALAC, FLAC, Vorbis), mixes every frame down to
// one channel and resamples the result to 16 kHz. Damaged packets are skipped with a WARN line.
// Errors: SettingsIo when the file cannot be opened; AudioDecode for an unrecognised content or
// codec, a missing track, a reader or decoder failure, or more than 30 minutes of audio;
// NoAudio when nothing was decoded. Blocking: for a worker of the blocking pool.
// `limit_seconds` is the import limit (tests pass a short one; the text stays the same).
Result<std::vector<float>> decode_audio_file(const std::string& path, uint64_t limit_seconds = kImportLimitSeconds);

}  // namespace tavrin
