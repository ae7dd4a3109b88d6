#pragma once
// File dialogs answered from a file of queued answers instead of by the user (end-to-end tests).

#include <filesystem>
#include <optional>
#include <string_view>

namespace tavrin::platform {

// Takes the first line of `queue` and writes the rest back. The line is the dialog's answer,
// as if the user had chosen that path; a line ending in "/" names a folder in which the
// suggested name is accepted. An empty line, no line left or no file at all: cancelled.
std::optional<std::filesystem::path> take_dialog_answer(const std::filesystem::path& queue,
                                                        std::string_view suggested_name = {});

}  // namespace tavrin::platform
