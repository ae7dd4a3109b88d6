// Guards the error type: the display and debug texts of every kind and their payloads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

#include "base/error.h"

namespace tavrin {
namespace {

struct DisplayCase {
  AppError error;
  std::string display;
  std::string debug;
};

TEST(AppErrorTest, DisplayAndDebugFormsOfEveryKind) {
  const std::vector<DisplayCase> cases = {
      {AppError::audio_device("x"), "Audio device error: x", "AudioDevice(\"x\")"},
      {AppError::audio_stream("x"), "Audio stream error: x", "AudioStream(\"x\")"},
      {AppError::audio_decode("x"), "Audio decode error: x", "AudioDecode(\"x\")"},
      {AppError::no_audio(), "No audio samples recorded", "NoAudio"},
      {AppError::wav_encode("x"), "WAV encoding error: x", "WavEncode(\"x\")"},
      {AppError::whisper_context("x"), "Whisper context error: x", "WhisperContext(\"x\")"},
      {AppError::whisper_transcription("x"), "Whisper transcription error: x", "WhisperTranscription(\"x\")"},
      {AppError::clipboard("x"), "Clipboard error: x", "Clipboard(\"x\")"},
      {AppError::send_input(5), "XTest key injection failed: X error 5", "SendInput(5)"},
      {AppError::paste_unavailable("x"), "Direct paste unavailable: x", "PasteUnavailable(\"x\")"},
      {AppError::hotkey("x"), "Hotkey error: x", "Hotkey(\"x\")"},
      {AppError::settings_io("x"), "Settings I/O error: x", "SettingsIo(\"x\")"},
      {AppError::settings_parse("x"), "Settings parse error: x", "SettingsParse(\"x\")"},
      {AppError::model_not_found("x"), "Model file not found: x", "ModelNotFound(\"x\")"},
      {AppError::model_download("x"), "Model download error: x", "ModelDownload(\"x\")"},
      {AppError::database("x"), "Database error: x", "Database(\"x\")"},
      {AppError::task_join("x"), "Task join error: x", "TaskJoin(\"x\")"},
      {AppError::registry("x"), "Autostart file error: x", "Registry(\"x\")"},
      {AppError::other("x"), "x", "Other(\"x\")"},
  };
  ASSERT_EQ(cases.size(), static_cast<size_t>(kErrorKindCount));
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(static_cast<size_t>(cases[i].error.kind()), i);
    EXPECT_EQ(cases[i].error.display(), cases[i].display);
    EXPECT_EQ(display_app_error(cases[i].error), cases[i].display);
    EXPECT_EQ(cases[i].error.debug(), cases[i].debug);
  }
}

TEST(AppErrorTest, EdgeCasesOfPayloads) {
  EXPECT_EQ(AppError::other("").display(), "");
  EXPECT_EQ(AppError::send_input(2147483648u).display(), "XTest key injection failed: X error 2147483648");
  EXPECT_EQ(AppError::send_input(4294967295u).debug(), "SendInput(4294967295)");
  EXPECT_EQ(AppError::database("say \"hi\"\\\n\x01").debug(), "Database(\"say \\\"hi\\\"\\\\\\n\\u{1}\")");
}

TEST(AppErrorTest, DatabaseErrorCarriesSqliteMessage) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT * FROM missing_table", -1, &stmt, nullptr);
  ASSERT_NE(rc, SQLITE_OK);
  AppError e = to_database_error(sqlite3_extended_errcode(db), sqlite3_errmsg(db));
  EXPECT_EQ(e.display(), "Database error: no such table: missing_table");
  sqlite3_close(db);

  EXPECT_EQ(to_database_error(SQLITE_BUSY, nullptr).display(), "Database error: Error code 5: database is locked");
  EXPECT_EQ(database_no_rows().display(), "Database error: Query returned no rows");
}

TEST(AppErrorTest, FileErrorEndsWithSystemCode) {
  std::ifstream in;
  std::error_code ec;
  (void)std::filesystem::file_size("/nonexistent/tavrin/file", ec);
  ASSERT_TRUE(ec);
  AppError e = to_settings_io_error(ec);
  EXPECT_EQ(e.kind(), ErrorKind::SettingsIo);
  EXPECT_TRUE(e.display().ends_with("(os error 2)")) << e.display();
}

TEST(AppErrorTest, AudioStreamTexts) {
  EXPECT_EQ(to_audio_stream_error(StreamFailure::DeviceGone).display(),
            "Audio stream error: The requested device is no longer available. For example, it has been unplugged.");
  EXPECT_EQ(to_audio_stream_error(StreamFailure::Backend, "boom").display(),
            "Audio stream error: A backend-specific error has occurred: boom");
}

TEST(ResultTest, CarriesValueOrError) {
  Result<int> ok = 3;
  Result<int> bad = AppError::no_audio();
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind(), ErrorKind::NoAudio);
  Status fine;
  EXPECT_TRUE(fine.ok());
  Status failed = AppError::other("no");
  EXPECT_EQ(failed.error().display(), "no");
}

}  // namespace
}  // namespace tavrin
