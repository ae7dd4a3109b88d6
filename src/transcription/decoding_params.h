#pragma once
// The whisper.cpp decoding parameters of a recognition mode (inside the transcription library
// and its tests only: it brings in whisper.h).

#include <whisper.h>

#include "transcription/local.h"

namespace tavrin {

// The decoding parameters of a mode. `language` and `prompt` must outlive the run; `threads` 0
// takes the default count.
whisper_full_params decoding_params(TranscriptionQuality quality, const char* language, const char* prompt,
                                    int threads = 0);

}  // namespace tavrin
