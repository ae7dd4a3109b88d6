// The multi-phrase matcher used by the dictionary and the snippets.
#include "postprocess/phrase_matcher.h"

#include "base/unicode_text_icu.h"

namespace tavrin {

namespace {

unsigned char fold(unsigned char b) { return (b >= 'A' && b <= 'Z') ? static_cast<unsigned char>(b + 32) : b; }

bool word_char_before(std::string_view text, std::size_t pos) {
  const UChar32 c = text::previous_code_point(text, pos);
  return c >= 0 && text::is_word_char(c);
}

bool word_char_at(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return false;
  return text::is_word_char(text::next_code_point(text, pos));
}

}  // namespace

uint32_t PhraseMatcher::child(uint32_t node, unsigned char byte) const {
  for (uint32_t c = nodes_[node].first_child; c != 0; c = nodes_[c].next_sibling) {
    if (nodes_[c].byte == byte) return c;
  }
  return 0;
}

std::optional<PhraseMatcher> PhraseMatcher::build(std::span<const Phrase> phrases, std::size_t max_nodes) {
  PhraseMatcher m;
  m.nodes_.emplace_back();  // root
  std::vector<uint32_t> last_output;  // per node: tail of its output list (1-based)
  last_output.push_back(0);
  for (std::size_t index = 0; index < phrases.size(); ++index) {
    const std::string_view bytes = phrases[index].bytes;
    if (bytes.empty()) continue;
    uint32_t node = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      const unsigned char b = fold(static_cast<unsigned char>(bytes[i]));
      uint32_t next = node == 0 ? m.root_children_[b] : m.child(node, b);
      if (next == 0) {
        if (m.nodes_.size() >= max_nodes) return std::nullopt;
        next = static_cast<uint32_t>(m.nodes_.size());
        Node fresh;
        fresh.byte = b;
        if (node == 0) {
          m.root_children_[b] = next;
        } else {
          fresh.next_sibling = m.nodes_[node].first_child;
          m.nodes_[node].first_child = next;
        }
        m.nodes_.push_back(fresh);
        last_output.push_back(0);
      }
      node = next;
    }
    m.outputs_.push_back(Output{static_cast<uint32_t>(index), 0, phrases[index].whole_word});
    const auto out = static_cast<uint32_t>(m.outputs_.size());
    if (last_output[node] == 0) {
      m.nodes_[node].first_output = out;
    } else {
      m.outputs_[last_output[node] - 1].next = out;
    }
    last_output[node] = out;
  }
  return m;
}

std::optional<PhraseMatcher::Match> PhraseMatcher::find(std::string_view text, std::size_t from) const {
  for (std::size_t start = from; start < text.size(); ++start) {
    uint32_t node = root_children_[fold(static_cast<unsigned char>(text[start]))];
    if (node == 0) continue;
    std::optional<Match> best;
    int boundary_before = -1;  // lazily computed: 1 when a word character precedes start
    std::size_t end = start + 1;
    while (true) {
      for (uint32_t o = nodes_[node].first_output; o != 0; o = outputs_[o - 1].next) {
        const Output& output = outputs_[o - 1];
        if (output.whole_word) {
          if (boundary_before < 0) boundary_before = word_char_before(text, start) ? 1 : 0;
          if (boundary_before == 1 || word_char_at(text, end)) continue;
        }
        best = Match{start, end, output.phrase};
        break;
      }
      if (end >= text.size()) break;
      node = child(node, fold(static_cast<unsigned char>(text[end])));
      if (node == 0) break;
      ++end;
    }
    if (best) return best;
  }
  return std::nullopt;
}

}  // namespace tavrin
