// The dictionary and snippets of a transcription, with the last good copy of this run.
#include "storage/library_copy.h"

#include "app/logging.h"
#include "storage/dictionary_store.h"
#include "storage/snippet_store.h"

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::storage";

template <class T, class Load>
std::vector<T> read_or_copy(Database& db, std::optional<std::vector<T>>& copy, Load load, const char* what,
                            std::optional<std::string>& problem) {
  auto fresh = load(db);
  if (fresh) {
    copy = fresh.value();
    return std::move(fresh.value());
  }
  if (copy) {
    log_warn(kTarget, "Failed to load {}: {}; using the copy read earlier", what, fresh.error().display());
    return *copy;
  }
  log_error(kTarget, "Failed to load {}: {}", what, fresh.error().display());
  if (!problem) problem = fresh.error().display();
  return {};
}

}  // namespace

Library read_library(Database& db) {
  StoreMemory& memory = db.memory();
  Library library;
  library.entries = read_or_copy(db, memory.dictionary, load_dictionary_entries, "dictionary entries", library.problem);
  library.snippets = read_or_copy(db, memory.snippets, load_snippets, "snippets", library.problem);
  return library;
}

void refresh_library_copy(Database& db) {
  StoreMemory& memory = db.memory();
  auto entries = load_dictionary_entries(db);
  memory.dictionary = entries ? std::optional(std::move(entries.value())) : std::nullopt;
  auto snippets = load_snippets(db);
  memory.snippets = snippets ? std::optional(std::move(snippets.value())) : std::nullopt;
}

}  // namespace tavrin
