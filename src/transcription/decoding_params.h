#pragma once
// The whisper.cpp decoding parameters of a recognition mode (inside the transcription library
// and its tests only: it brings in whisper.h).

#include <whisper.h>

#include "transcription/local.h"

namespace tavrin {

// The decoding parameters of a mode. `language` and `prompt` must outlive the run.
whisper_full_params decoding_params(TranscriptionQuality quality, const char* language, const char* prompt);

}  // namespace tavrin
