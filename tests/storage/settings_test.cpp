// Guards the settings record: defaults, JSON and TOML forms, rows and the former settings file.
#include <gtest/gtest.h>

#include <fstream>

#include "storage/settings_json.h"
#include "storage/settings_store.h"
#include "storage_fixture.h"

namespace tavrin {
namespace {

using testing::exec_sql;
using testing::memory_db;
using testing::query_text;
using testing::TempHome;

const char* kDefaultJson =
    R"({"hotkey":"cmdorctrl+shift+space","hotkeyMode":"ptt","language":"fr","vocabularyProfile":"all",)"
    R"("microphoneId":"default","insertionMode":"direct","sttBackend":"whisper_local","whisperModelProfile":"small",)"
    R"("autostart":false,"muteSystemAudioDuringRecording":false,"maxRecordingSecs":60,"clipboardRestoreMs":500,)"
    R"("appLanguage":"auto","overlayVisibility":"during_activity"})";

Json required_only() {
  return Json::parse(R"({"hotkey":"alt+x","language":"en","insertionMode":"clipboard_only",)"
                     R"("sttBackend":"whisper_local","autostart":true,"maxRecordingSecs":30,"clipboardRestoreMs":900})");
}

std::string read_error(const Json& j) {
  try {
    read_settings_json(j);
    return "<accepted>";
  } catch (const JsonReadError& e) {
    return e.what();
  }
}

TEST(SettingsJsonTest, DefaultsWriteTheFixedLine) {
  EXPECT_EQ(to_json_text(to_json(default_settings())), kDefaultJson);
  EXPECT_EQ(read_settings_json(Json::parse(kDefaultJson)), default_settings());
}

TEST(SettingsJsonTest, SevenRequiredMembersAndDefaultsForTheRest) {
  Settings s = read_settings_json(required_only());
  Settings expected = default_settings();
  expected.hotkey = "alt+x";
  expected.language = "en";
  expected.insertion_mode = InsertionMode::ClipboardOnly;
  expected.autostart = true;
  expected.max_recording_secs = 30;
  expected.clipboard_restore_ms = 900;
  EXPECT_EQ(s, expected);

  Json j = required_only();
  j["hotkey_mode"] = "toggle";  // another spelling is skipped
  j["maxRecordingSecs"] = 100000u;  // no clamp in the record itself
  j["appLanguage"] = "de";
  s = read_settings_json(j);
  EXPECT_EQ(s.hotkey_mode, HotkeyMode::Ptt);
  EXPECT_EQ(s.max_recording_secs, 100000u);
  EXPECT_EQ(to_json(s)["appLanguage"], "de");
}

TEST(SettingsJsonTest, RefusedDocumentsNameTheProblem) {
  struct Case {
    const char* name;
    Json doc;
    const char* fragment;
  };
  auto without = [](std::initializer_list<const char*> keys) {
    Json j = required_only();
    for (const char* k : keys) j.erase(k);
    return j;
  };
  auto with = [](const char* key, Json value) {
    Json j = required_only();
    j[key] = std::move(value);
    return j;
  };
  const Case cases[] = {
      {"no language", without({"language"}), "missing field `language`"},
      {"first missing wins", without({"clipboardRestoreMs", "hotkey"}), "missing field `hotkey`"},
      {"no sttBackend", without({"sttBackend"}), "missing field `sttBackend`"},
      {"other backend", with("sttBackend", "whisper_cpp"), "expected `whisper_local`"},
      {"mode in capitals", with("hotkeyMode", "PTT"), "unknown variant `PTT`, expected `toggle` or `ptt`"},
      {"profile", with("whisperModelProfile", "huge"), "expected one of `small`, `medium`, `large`"},
      {"negative", with("maxRecordingSecs", -1), "-1"},
      {"fraction", with("maxRecordingSecs", 60.5), "60.5"},
      {"number as text", with("maxRecordingSecs", "60"), "string \"60\""},
      {"null", with("maxRecordingSecs", nullptr), "null"},
      {"null optional", with("microphoneId", nullptr), "null"},
      {"not a record", Json("settings"), "expected struct Settings"},
  };
  for (const auto& c : cases) {
    std::string err = read_error(c.doc);
    EXPECT_NE(err.find(c.fragment), std::string::npos) << c.name << ": " << err;
  }
}

TEST(SettingsJsonTest, ArrayFormFillsTrailingDefaultsAndReportsThePosition) {
  const Json defaults = to_json(default_settings());
  Json values = Json::array();
  for (const auto& [k, v] : defaults.items()) values.push_back(v);
  values[0] = "alt+y";
  values[12] = "en";
  values[13] = "always";

  Json twelve = values;
  twelve.erase(12);
  twelve.erase(12);
  Settings s = read_settings_json(twelve);
  EXPECT_EQ(s.hotkey, "alt+y");
  EXPECT_EQ(s.app_language, "auto");
  EXPECT_EQ(s.overlay_visibility, OverlayVisibility::DuringActivity);

  EXPECT_EQ(read_settings_json(values).overlay_visibility, OverlayVisibility::Always);

  Json eleven = twelve;
  eleven.erase(11);
  EXPECT_EQ(read_error(eleven), "invalid length 11, expected struct Settings with 14 elements");
  EXPECT_EQ(read_error(Json::array()), "invalid length 0, expected struct Settings with 14 elements");
  EXPECT_EQ(read_error(Json::array({"alt+y"})), "invalid length 2, expected struct Settings with 14 elements");
  Json fifteen = values;
  fifteen.push_back(true);
  EXPECT_NE(read_error(fifteen), "<accepted>");
}

TEST(SettingsTomlTest, CamelCaseNamesAndExtrasIgnored) {
  auto s = read_settings_toml(
      "hotkey = \"alt+z\"\nlanguage = \"de\"\ninsertionMode = \"direct\"\nsttBackend = \"whisper_local\"\n"
      "autostart = false\nmaxRecordingSecs = 90\nclipboardRestoreMs = 700\nunknown = 3\n[extra]\nkey = 1\n");
  ASSERT_TRUE(s.ok()) << s.error().display();
  EXPECT_EQ(s->hotkey, "alt+z");
  EXPECT_EQ(s->max_recording_secs, 90u);

  auto snake = read_settings_toml(
      "hotkey = \"alt+z\"\nlanguage = \"de\"\ninsertion_mode = \"direct\"\nstt_backend = \"whisper_local\"\n"
      "autostart = false\nmax_recording_secs = 90\nclipboard_restore_ms = 700\n");
  ASSERT_FALSE(snake.ok());
  EXPECT_NE(snake.error().text().find("insertionMode"), std::string::npos) << snake.error().text();
  EXPECT_FALSE(read_settings_toml("not = [toml").ok());
}

// --- rows ------------------------------------------------------------------------------

struct RowCase {
  const char* key;
  const char* value;
  const char* json_field;
  Json expected;
};

TEST(SettingsStoreTest, EachRowIsValidatedOnItsOwn) {
  const RowCase cases[] = {
      {"hotkey_mode", "PTT", "hotkeyMode", "toggle"},
      {"hotkey_mode", "ptt", "hotkeyMode", "ptt"},
      {"hotkey_mode", "", "hotkeyMode", "toggle"},
      {"max_recording_secs", "0", "maxRecordingSecs", 5},
      {"max_recording_secs", "+45", "maxRecordingSecs", 45},
      {"max_recording_secs", "100000", "maxRecordingSecs", 600},
      {"max_recording_secs", "18446744073709551615", "maxRecordingSecs", 600},
      {"max_recording_secs", "-5", "maxRecordingSecs", 60},
      {"max_recording_secs", "", "maxRecordingSecs", 60},
      {"max_recording_secs", "+", "maxRecordingSecs", 60},
      {"max_recording_secs", "12s", "maxRecordingSecs", 60},
      {"max_recording_secs", " 12", "maxRecordingSecs", 60},
      {"max_recording_secs", "18446744073709551616", "maxRecordingSecs", 60},
      {"clipboard_restore_ms", "20", "clipboardRestoreMs", 150},
      {"clipboard_restore_ms", "5000", "clipboardRestoreMs", 3000},
      {"clipboard_restore_ms", "abc", "clipboardRestoreMs", 500},
      {"vocabulary_profile", "Tech", "vocabularyProfile", "all"},
      {"vocabulary_profile", "marketing", "vocabularyProfile", "marketing"},
      {"microphone_id", "", "microphoneId", "default"},
      {"microphone_id", " ", "microphoneId", " "},
      {"insertion_mode", "clipboard_only", "insertionMode", "clipboard_only"},
      {"insertion_mode", "paste", "insertionMode", "direct"},
      {"autostart", "true", "autostart", true},
      {"autostart", "True", "autostart", false},
      {"mute_system_audio_during_recording", "true", "muteSystemAudioDuringRecording", true},
      {"overlay_visibility", "always", "overlayVisibility", "always"},
      {"overlay_visibility", " always", "overlayVisibility", "during_activity"},
      {"whisper_model_profile", "large", "whisperModelProfile", "large"},
      {"whisper_model_profile", "medium", "whisperModelProfile", "medium"},
      {"whisper_model_profile", "Large", "whisperModelProfile", "small"},
      {"language", "", "language", "fr"},
      {"language", "xx", "language", "fr"},
      {"language", "Auto", "language", "auto"},
      {"language", "fr-FR", "language", "fr"},  // as the engine reads it
      {"language", "PT_br", "language", "pt"},
      {"language", "de-", "language", "fr"},
      {"hotkey", "not a shortcut+", "hotkey", "cmdorctrl+shift+space"},
      {"hotkey", "CTRL+ALT+K", "hotkey", "control+alt+k"},  // normalised as update_settings does
      {"hotkey", "control+super", "hotkey", "control+super"},
      {"hotkey", "ctrl+ctrl+alt+space", "hotkey", "cmdorctrl+shift+space"},
      {"hotkey", "alt+a+b", "hotkey", "cmdorctrl+shift+space"},
  };
  for (const auto& c : cases) {
    auto db = memory_db();
    exec_sql(*db, std::string("INSERT INTO settings VALUES ('") + c.key + "', '" + c.value + "', 't')");
    Json loaded = to_json(load_settings(*db).value());
    EXPECT_EQ(loaded[c.json_field], c.expected) << c.key << " = \"" << c.value << "\"";
    // Every other field keeps its default.
    Json defaults = to_json(default_settings());
    for (const auto& [k, v] : defaults.items()) {
      if (k != c.json_field) {
        EXPECT_EQ(loaded[k], v) << c.key << " changed " << k;
      }
    }
  }
}

TEST(SettingsStoreTest, UnreadableRowGivesTheDefault) {
  auto db = memory_db();
  exec_sql(*db, "INSERT INTO settings VALUES ('language', CAST(x'FF00' AS TEXT), 't')");
  exec_sql(*db, "INSERT INTO settings VALUES ('hotkey_mode', x'70747400', 't')");  // a BLOB
  EXPECT_EQ(get_setting(*db, "language"), std::nullopt);
  Settings s = load_settings(*db).value();
  EXPECT_EQ(s.language, "fr");
  EXPECT_EQ(s.hotkey_mode, HotkeyMode::Ptt);
}

TEST(SettingsStoreTest, OversizedStoredTextsGiveTheDefaultAndATableThatCannotBeReadFails) {
  auto db = memory_db();
  exec_sql(*db, "INSERT INTO settings VALUES ('microphone_id', printf('%.*c', 100000, 'm'), 't')");
  exec_sql(*db, "INSERT INTO settings VALUES ('language', 'en', 't')");
  Settings s = load_settings(*db).value();
  EXPECT_EQ(s.microphone_id, "default");
  EXPECT_EQ(s.language, "en");

  exec_sql(*db, "DROP TABLE settings");
  EXPECT_FALSE(load_settings(*db).ok());  // never the defaults in place of the user's settings
  EXPECT_FALSE(load_transforms(*db).ok());
}

TEST(SettingsStoreTest, SaveWritesTwelveRowsWithOneTimestampAndClampsOnlyTheClipboardDelay) {
  auto db = memory_db();
  ManualTime time(1735646400000ULL);
  Settings s = default_settings();
  s.clipboard_restore_ms = 20;
  s.max_recording_secs = 9999;
  s.language = "de";
  s.app_language = "en";
  ASSERT_TRUE(save_settings(*db, s, time).ok());
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "12");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(DISTINCT updated_at) || updated_at FROM settings"), "12024-12-31T12:00:00Z");
  EXPECT_EQ(query_text(*db, "SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings ORDER BY rowid)"),
            "hotkey=cmdorctrl+shift+space;hotkey_mode=ptt;language=de;vocabulary_profile=all;microphone_id=default;"
            "insertion_mode=direct;autostart=false;mute_system_audio_during_recording=false;max_recording_secs=9999;"
            "clipboard_restore_ms=150;overlay_visibility=during_activity;whisper_model_profile=small");
  EXPECT_EQ(s.clipboard_restore_ms, 20u);

  Settings loaded = load_settings(*db).value();
  EXPECT_EQ(loaded.max_recording_secs, 600u);  // clamped by the load
  EXPECT_EQ(loaded.app_language, "auto");      // never stored

  time.advance(std::chrono::seconds(61));
  ASSERT_TRUE(save_settings(*db, s, time).ok());
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) || ' ' || MIN(updated_at) FROM settings"), "12 2024-12-31T12:01:01Z");
}

TEST(SettingsStoreTest, ASaveThatFailsWritesNoRow) {
  auto db = memory_db();
  ManualTime time;
  ASSERT_TRUE(save_settings(*db, default_settings(), time).ok());
  exec_sql(*db, "CREATE TRIGGER refuse_mic BEFORE UPDATE ON settings WHEN NEW.key = 'microphone_id' "
                "BEGIN SELECT RAISE(ABORT, 'microphone row refused'); END");
  Settings s = default_settings();
  s.hotkey = "alt+q";
  s.language = "en";
  s.vocabulary_profile = "tech";
  s.microphone_id = "1:USB";
  s.autostart = true;
  Status status = save_settings(*db, s, time);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().display(), "Database error: microphone row refused");
  EXPECT_EQ(load_settings(*db).value(), default_settings());  // the rows before it too keep their values
  exec_sql(*db, "DROP TRIGGER refuse_mic");
  ASSERT_TRUE(save_settings(*db, s, time).ok());  // no transaction left open
  EXPECT_EQ(load_settings(*db).value(), s);
}

// A value out of bounds, whoever wrote it, loads as its default or clamped, with one WARN naming
// the key; the record loaded then comes out of the normalisation of update_settings unchanged.
TEST(SettingsStoreTest, OutOfBoundsRowsAreWarnedOfByKeyAndLoadWithinBounds) {
  struct Case {
    const char* key;
    const char* value;
    const char* warning;
  };
  const Case cases[] = {
      {"language", "xx",
       "The stored language cannot be used (Settings parse error: unknown transcription language \"xx\"); using its "
       "default"},
      {"hotkey", "ctrl+ctrl+alt+space",
       "The stored hotkey cannot be used (Hotkey error: Shortcut repeats the modifier control); using its default"},
      {"max_recording_secs", "86400000", "The stored max_recording_secs 86400000 is out of bounds; using 600"},
      {"clipboard_restore_ms", "20", "The stored clipboard_restore_ms 20 is out of bounds; using 150"},
      {"vocabulary_profile", "Tech", "The stored vocabulary_profile \"Tech\" is out of bounds; using \"all\""},
  };
  for (const auto& c : cases) {
    auto log = testing::CapturedLog::install();
    auto db = memory_db();
    exec_sql(*db, std::string("INSERT INTO settings VALUES ('") + c.key + "', '" + c.value + "', 't')");
    Settings loaded = load_settings(*db).value();
    auto lines = log->lines();
    log->uninstall();
    ASSERT_EQ(lines.size(), 1u) << c.key;
    EXPECT_EQ(lines[0].level, LogLevel::Warn);
    EXPECT_EQ(lines[0].target, "tavrin_lib::storage");
    EXPECT_EQ(lines[0].message, c.warning);
    Settings again = loaded;
    SettingsReview review = normalize_settings(again);
    EXPECT_TRUE(review.faults.empty()) << c.key;
    EXPECT_TRUE(review.adjusted.empty()) << c.key;
    EXPECT_EQ(again, loaded) << c.key;
  }
}

TEST(SettingsStoreTest, EmptyTableGivesDefaultsAndStaysEmpty) {
  TempHome home;
  auto db = memory_db();
  ManualTime time;
  import_toml_settings(*db, time);
  Settings s = load_settings(*db).value();
  rewrite_auto_language(*db, s, time);
  EXPECT_EQ(s, default_settings());
  EXPECT_EQ(load_transforms(*db).value(), Transforms{});
  EXPECT_EQ(to_json_text(to_json(load_transforms(*db).value())),
            R"({"removeFiller":false,"autoPunctuation":true,"capitalizeSentences":true,"fixSpelling":false,"formatNumbers":false})");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "0");
}

TEST(SettingsStoreTest, TransformRowsFallBackToFalseExceptWhenMissing) {
  auto db = memory_db();
  exec_sql(*db, "INSERT INTO settings VALUES ('transform_auto_punctuation', 'false', 't')");
  exec_sql(*db, "INSERT INTO settings VALUES ('transform_capitalize_sentences', 'yes', 't')");
  exec_sql(*db, "INSERT INTO settings VALUES ('transform_fix_spelling', 'true', 't')");
  Transforms t = load_transforms(*db).value();
  EXPECT_FALSE(t.remove_filler);
  EXPECT_FALSE(t.auto_punctuation);
  EXPECT_FALSE(t.capitalize_sentences);
  EXPECT_TRUE(t.fix_spelling);
  EXPECT_FALSE(t.format_numbers);
}

class TomlImportTest : public ::testing::Test {
 protected:
  TempHome home;
  std::shared_ptr<Database> db = memory_db();
  ManualTime time{1735646400000ULL};
  std::shared_ptr<testing::CapturedLog> log = testing::CapturedLog::install();

  ~TomlImportTest() override { log->uninstall(); }

  void write_config(const std::string& text) {
    std::filesystem::create_directories(home.data_dir());
    std::ofstream(home.data_dir() / "config.toml", std::ios::binary) << text;
  }
  static std::string full_config() {
    return "hotkey = \"ctrl+alt+d\"\nhotkeyMode = \"toggle\"\nlanguage = \"auto\"\ninsertionMode = \"clipboard_only\"\n"
           "sttBackend = \"whisper_local\"\nautostart = true\nmaxRecordingSecs = 900\nclipboardRestoreMs = 10\n"
           "appLanguage = \"en\"\nvocabularyProfile = \"sales\"\n";
  }
  bool imported() const { return log->contains("No settings in DB, importing from TOML"); }
};

TEST_F(TomlImportTest, EmptyTableImportsOnceWithOneTimestamp) {
  write_config(full_config());
  import_toml_settings(*db, time);
  ASSERT_TRUE(imported());
  auto lines = log->lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].level, LogLevel::Info);
  EXPECT_EQ(lines[0].target, "tavrin_lib::storage");
  // The file's values out of bounds are brought within them before they are stored.
  EXPECT_EQ(lines[1].message, "The imported max_recording_secs 900 is out of bounds; using 600");
  EXPECT_EQ(lines[2].message, "The imported clipboard_restore_ms 10 is out of bounds; using 150");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) || ' ' || COUNT(DISTINCT updated_at) FROM settings"), "12 1");
  EXPECT_EQ(query_text(*db, "SELECT value FROM settings WHERE key = 'clipboard_restore_ms'"), "150");
  EXPECT_EQ(query_text(*db, "SELECT value FROM settings WHERE key = 'max_recording_secs'"), "600");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings WHERE key LIKE 'transform_%'"), "0");

  Settings s = load_settings(*db).value();
  EXPECT_EQ(s.hotkey, "control+alt+d");
  EXPECT_EQ(s.hotkey_mode, HotkeyMode::Toggle);
  EXPECT_EQ(s.max_recording_secs, 600u);
  EXPECT_EQ(s.app_language, "auto");  // the file's appLanguage is dropped
  EXPECT_EQ(s.vocabulary_profile, "sales");

  // The file's "auto" language is then rewritten by start-up, with all twelve rows saved again.
  time.advance(std::chrono::seconds(5));
  rewrite_auto_language(*db, s, time);
  EXPECT_EQ(s.language, "fr");
  EXPECT_EQ(query_text(*db, "SELECT value FROM settings WHERE key = 'language'"), "fr");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings WHERE updated_at = '2024-12-31T12:00:05Z'"), "12");
  EXPECT_TRUE(log->contains("Auto language disabled by default for latency; using French"));

  // The file is read at every start but imported only into an empty table.
  log->uninstall();
  log = testing::CapturedLog::install();
  import_toml_settings(*db, time);
  EXPECT_FALSE(imported());
  EXPECT_TRUE(std::filesystem::exists(home.data_dir() / "config.toml"));
}

// One row refused half-way: nothing of the file is stored, and the next start imports it whole.
TEST_F(TomlImportTest, AnImportThatFailsWritesNothingAndIsTriedAgainAtTheNextStart) {
  write_config(full_config() + "microphoneId = \"2:USB\"\n");
  exec_sql(*db, "CREATE TRIGGER refuse_mic BEFORE INSERT ON settings WHEN NEW.key = 'microphone_id' "
                "BEGIN SELECT RAISE(ABORT, 'microphone row refused'); END");
  import_toml_settings(*db, time);
  EXPECT_TRUE(log->contains("Failed to save the settings imported from TOML: Database error: microphone row refused"));
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "0");

  exec_sql(*db, "DROP TRIGGER refuse_mic");
  import_toml_settings(*db, time);
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "12");
  Settings s = load_settings(*db).value();
  EXPECT_EQ(s.microphone_id, "2:USB");
  EXPECT_EQ(s.vocabulary_profile, "sales");
}

// Values the pages could not send back: the file's record is settled before it is stored.
TEST_F(TomlImportTest, UnusableValuesAreImportedAsTheirDefaults) {
  write_config("hotkey = \"ctrl+ctrl+alt+space\"\nlanguage = \"fr-CA\"\ninsertionMode = \"direct\"\n"
               "sttBackend = \"whisper_local\"\nautostart = false\nmaxRecordingSecs = 86400000\n"
               "clipboardRestoreMs = 500\nmicrophoneId = \"\"\n");
  import_toml_settings(*db, time);
  ASSERT_TRUE(imported());
  EXPECT_TRUE(log->contains("The imported hotkey cannot be used (Hotkey error: Shortcut repeats the modifier control); "
                            "using its default"));
  EXPECT_EQ(query_text(*db, "SELECT group_concat(key || '=' || value, ';') FROM (SELECT * FROM settings WHERE key IN "
                            "('hotkey', 'language', 'max_recording_secs', 'microphone_id') ORDER BY key)"),
            "hotkey=cmdorctrl+shift+space;language=fr;max_recording_secs=600;microphone_id=default");
}

TEST_F(TomlImportTest, AnyRowAtAllPreventsTheImport) {
  write_config(full_config());
  exec_sql(*db, "INSERT INTO settings VALUES ('onboarding_complete', 'true', 't')");
  import_toml_settings(*db, time);
  EXPECT_FALSE(imported());
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "1");
}

TEST_F(TomlImportTest, UnusableFilesAreSkippedSilently) {
  const std::string files[] = {
      "hotkey = \"a+b\"\nlanguage = \"fr\"\n",                               // required fields missing
      std::string(full_config()).replace(full_config().find("clipboard_only"), 14, "paste"),  // unknown mode
      "hotkey = [\n",                                                         // not TOML
      full_config() + "note = \"caf\xC3\"\n",                                 // not UTF-8
  };
  for (const auto& text : files) {
    write_config(text);
    import_toml_settings(*db, time);
    EXPECT_FALSE(imported()) << text;
    EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "0") << text;
  }
  EXPECT_TRUE(log->lines().empty());
}

TEST(LanguageRewriteTest, OnlyExactAutoIsRewritten) {
  auto db = memory_db();
  ManualTime time;
  Settings s = default_settings();
  s.language = "Auto";
  rewrite_auto_language(*db, s, time);
  EXPECT_EQ(s.language, "Auto");
  EXPECT_EQ(query_text(*db, "SELECT COUNT(*) FROM settings"), "0");
}

}  // namespace
}  // namespace tavrin
