// The dictionary and snippets of a transcription, with the last good copy of this run.
#include "storage/library_copy.h"

#include "base/logging.h"
#include "storage/dictionary_store.h"
#include "storage/snippet_store.h"

namespace tavrin {

namespace {

constexpr const char* kTarget = "tavrin_lib::storage";

// The copy kept for a list whose read failed, or an empty list with the failure as the problem.
template <class T>
std::vector<T> copy_or_problem(const std::optional<std::vector<T>>& copy, const AppError& failure, const char* what,
                               std::optional<std::string>& problem) {
  if (copy) {
    log_warn(kTarget, "Failed to load {}: {}; using the copy read earlier", what, failure.display());
    return *copy;
  }
  log_error(kTarget, "Failed to load {}: {}", what, failure.display());
  if (!problem) problem = failure.display();
  return {};
}

template <class T, class Load>
std::vector<T> read_or_copy(Database& db, std::optional<std::vector<T>>& copy, Load load, const char* what,
                            std::optional<std::string>& problem) {
  auto fresh = load(db);
  if (fresh) {
    copy = fresh.value();
    return std::move(fresh.value());
  }
  return copy_or_problem(copy, fresh.error(), what, problem);
}

}  // namespace

Library read_library(Database& db) {
  StoreMemory& memory = db.memory();
  Library library;
  RefusalWatch watch(db);
  auto entries = load_dictionary_entries(db);
  if (entries) {
    memory.dictionary = entries.value();
    library.entries = std::move(entries.value());
  } else {
    library.entries = copy_or_problem(memory.dictionary, entries.error(), "dictionary entries", library.problem);
    if (watch.refused()) {
      // The file refused the first read: the snippets come from their copy without a second wait.
      library.snippets = copy_or_problem(memory.snippets, entries.error(), "snippets", library.problem);
      return library;
    }
  }
  library.snippets = read_or_copy(db, memory.snippets, load_snippets, "snippets", library.problem);
  return library;
}

void refresh_library_copy(Database& db) {
  StoreMemory& memory = db.memory();
  RefusalWatch watch(db);
  auto entries = load_dictionary_entries(db);
  memory.dictionary = entries ? std::optional(std::move(entries.value())) : std::nullopt;
  if (watch.refused()) {
    memory.snippets.reset();  // read again by the next dictation or page
    return;
  }
  auto snippets = load_snippets(db);
  memory.snippets = snippets ? std::optional(std::move(snippets.value())) : std::nullopt;
}

}  // namespace tavrin
