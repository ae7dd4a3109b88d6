// File dialogs answered from a file of queued answers instead of by the user (end-to-end tests).
#include "platform/dialog_answers.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <string>

namespace tavrin::platform {

std::optional<std::filesystem::path> take_dialog_answer(const std::filesystem::path& queue,
                                                        std::string_view suggested_name) {
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  std::string content;
  {
    std::ifstream in(queue, std::ios::binary);
    if (!in) return std::nullopt;
    content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  if (content.empty()) return std::nullopt;
  const size_t end = content.find('\n');
  std::string line = content.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  {
    std::ofstream out(queue, std::ios::binary | std::ios::trunc);
    if (end != std::string::npos) out << std::string_view(content).substr(end + 1);
  }
  if (line.empty()) return std::nullopt;
  if (line.back() == '/' && !suggested_name.empty()) line += suggested_name;
  return std::filesystem::path(line);
}

}  // namespace tavrin::platform
