#pragma once
// The command arguments that are store records: a snippet, a dictionary entry, the settings and
// the transforms, read with the store's JSON readers.

#include "records/records.h"
#include "runtime/commands.h"
#include "storage/dictionary_store.h"
#include "storage/settings_json.h"
#include "storage/snippet_store.h"

namespace tavrin {

template <>
struct ArgReader<DictionaryEntry> {
  static DictionaryEntry read(const Json& j) { return read_dictionary_entry_json(j); }
};

template <>
struct ArgReader<Snippet> {
  static Snippet read(const Json& j) { return read_snippet_json(j); }
};

template <>
struct ArgReader<Settings> {
  static Settings read(const Json& j) { return read_settings_json(j); }
};

template <>
struct ArgReader<Transforms> {
  static Transforms read(const Json& j) { return read_transforms_json(j); }
};

}  // namespace tavrin
