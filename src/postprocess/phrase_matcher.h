#pragma once
// A multi-phrase matcher: bytewise, with the ASCII letters matching either case and every other
// byte exactly; leftmost match first, then the longest, then the phrase given first. A phrase
// can ask for whole-word matching: then it only matches where no word character comes right
// before or right after it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace tavrin {

class PhraseMatcher {
 public:
  struct Phrase {
    std::string_view bytes;
    bool whole_word = false;
  };

  struct Match {
    std::size_t start = 0;
    std::size_t end = 0;
    std::size_t phrase = 0;  // index into the phrases given to build
  };

  // Default capacity in trie nodes, far beyond any real dictionary.
  static constexpr std::size_t kDefaultMaxNodes = std::size_t{1} << 22;

  // Builds the matcher over the phrases (empty phrases never match). None when the phrases need
  // more than max_nodes nodes.
  static std::optional<PhraseMatcher> build(std::span<const Phrase> phrases,
                                            std::size_t max_nodes = kDefaultMaxNodes);

  // The first match starting at or after from.
  std::optional<Match> find(std::string_view text, std::size_t from) const;

 private:
  struct Node {
    uint32_t first_child = 0;    // 0: none (the root is never a child)
    uint32_t next_sibling = 0;
    uint32_t first_output = 0;   // 1-based index into outputs_, 0: none
    unsigned char byte = 0;
  };
  struct Output {
    uint32_t phrase = 0;
    uint32_t next = 0;  // 1-based, 0: end
    bool whole_word = false;
  };

  uint32_t child(uint32_t node, unsigned char byte) const;

  std::vector<Node> nodes_;
  std::vector<Output> outputs_;
  uint32_t root_children_[256] = {};
};

}  // namespace tavrin
