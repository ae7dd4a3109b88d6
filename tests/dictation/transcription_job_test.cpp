// The transcription job: a whole dictation on the synthetic model, and each outcome of the job
// on a scripted pipeline.
#include "dictation/transcription_job.h"

#include <sqlite3.h>

#include <fstream>
#include <future>
#include <regex>

#include "app/shell_commands.h"
#include "dictation/recording.h"
#include "dictation_fixture.h"
#include "storage/full_disk_vfs.h"
#include "support/test_support.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The runtime's database as a file on a layer the test can fill up. The runtime lets go of the
// connection before the file layer goes.
struct DatabaseOnAFillableDisk {
  explicit DatabaseOnAFillableDisk(RuntimeHandle handle, const std::string& name = "tavrin.db")
      : runtime(std::move(handle)), db(open_database(folder.path() / name).value()) {
    runtime->lock()->db = db;
  }
  ~DatabaseOnAFillableDisk() { runtime->lock()->db.reset(); }

  testing::FullDiskVfs vfs;
  testing::TempDir folder;
  RuntimeHandle runtime;
  std::shared_ptr<Database> db;
};

class JobTest : public testing::DictationTest {
 protected:
  TranscriptionJob job_for(uint64_t generation, InsertionMode mode = InsertionMode::Direct) {
    TranscriptionJob job;
    job.generation = generation;
    job.insertion_mode = mode;
    job.clipboard_restore_ms = 500;
    job.recording_started_at = app.time.now_ms();
    return job;
  }
  static DictationPipeline answering(Result<std::string> answer) {
    return [answer](TranscriptionJob&) { return answer; };
  }
  void run_job(TranscriptionJob job, const DictationPipeline& pipeline) {
    set_status(AppStatus::Transcribing);
    run_transcription_job(app.app, runtime, std::move(job), pipeline);
    app.run_until_idle();
  }
  std::vector<std::string> history_texts() {
    std::vector<std::string> out;
    auto rt = runtime->lock();
    auto stmt = Statement::prepare(*rt->db, "SELECT text FROM transcript_history ORDER BY created_at");
    while (stmt.ok() && stmt->step().value()) out.push_back(stmt->text(0).value_or(""));
    return out;
  }
};

TEST_F(JobTest, WholeDictationOnTheSyntheticModel) {
  app.clipboard->put_external_text("earlier");
  ASSERT_TRUE(answered_null("start_recording"));
  app.time.advance(2s);
  ASSERT_TRUE(answered_null("stop_recording_and_transcribe"));

  EXPECT_EQ(event_names(),
            (std::vector<std::string>{"state-changed", "recording-started", "state-changed", "recording-stopped",
                                      "transcription-started", "state-changed", "stats-updated",
                                      "transcription-done"}));
  const std::vector<Json> s = states();
  EXPECT_EQ(s[1]["status"], "transcribing");
  EXPECT_EQ(s[2]["status"], "idle");
  const std::string text = s[2]["lastTranscript"].get<std::string>();
  EXPECT_NE(text.find("onjour le monde"), std::string::npos) << text;
  EXPECT_EQ(payload_of("transcription-done"), text);

  EXPECT_EQ(app.keys->sends().size(), 1u);
  EXPECT_EQ(app.clipboard->text(), "earlier");  // put back after the paste
  EXPECT_EQ(history_texts(), std::vector<std::string>{text});
  EXPECT_EQ(count_rows("SELECT word_count FROM transcript_history"), 3);
  EXPECT_GE(count_rows("SELECT duration_ms FROM usage_events WHERE event_type = 'transcription_done'"), 2000);
  auto stats = Json::parse(app.framework.events_named("stats-updated").back().payload);
  EXPECT_EQ(stats["totalSessions"], 1);
  EXPECT_EQ(stats["totalWords"], 3);
  EXPECT_TRUE(log->contains("Transcription done: words=3"));
  auto rt = runtime->lock();
  EXPECT_EQ(rt->last_completed_generation, 1u);
}

TEST_F(JobTest, RowsOfOneDictationGoInOneTransaction) {
  int commits = 0;
  {
    auto rt = runtime->lock();
    sqlite3_commit_hook(
        rt->db->handle(), [](void* n) { return ++*static_cast<int*>(n), 0; }, &commits);
  }
  run_job(job_for(1), answering(std::string("un deux")));
  EXPECT_EQ(commits, 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events"), 1);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 1);
  auto rt = runtime->lock();
  sqlite3_commit_hook(rt->db->handle(), nullptr, nullptr);
}

TEST_F(JobTest, PipelineErrorIsReportedAndClearedFiveSecondsLater) {
  // The error row exists by the time the status says error: a quit waiting for the dictation
  // ends on that status.
  std::optional<int64_t> error_rows_when_shown;
  const std::shared_ptr<Database> db = runtime->database();
  app.framework.set_on_emit([&](const std::string& event, const std::string& payload) {
    if (event != "state-changed" || payload.find(R"("status":"error")") == std::string::npos) return;
    auto stmt = Statement::prepare(*db, "SELECT COUNT(*) FROM usage_events WHERE event_type = 'error'");
    if (!error_rows_when_shown) error_rows_when_shown = stmt.ok() && stmt->step().ok() ? stmt->integer(0).value_or(-1) : -1;
  });
  run_job(job_for(1), answering(AppError::whisper_transcription("decoder failed")));
  EXPECT_EQ(error_rows_when_shown, 1);
  const std::string text = "Whisper transcription error: decoder failed";
  EXPECT_EQ(event_names(), (std::vector<std::string>{"state-changed", "transcription-error"}));
  EXPECT_EQ(states().back()["errorMessage"], text);
  EXPECT_EQ(payload_of("transcription-error"), text);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE event_type = 'error'"), 1);
  EXPECT_TRUE(log->contains("Transcription failed: " + text));
  EXPECT_TRUE(app.keys->sends().empty());
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
  EXPECT_TRUE(states().back()["errorMessage"].is_null());
  auto rt = runtime->lock();
  EXPECT_FALSE(rt->last_completed_generation.has_value());  // a failure is no completion
}

TEST_F(JobTest, ClearAfterAFailureLeavesANewDictationAlone) {
  run_job(job_for(1), answering(AppError::no_audio()));
  EXPECT_EQ(states().back()["errorMessage"], "No audio samples recorded");
  app.time.advance(2s);
  ASSERT_TRUE(answered_null("start_recording"));
  app.framework.clear_events();
  app.time.advance(3s);
  EXPECT_TRUE(app.framework.events().empty());
  EXPECT_EQ(status(), AppStatus::Recording);
}

TEST_F(JobTest, PipelineThatThrowsGoesThroughTheErrorPath) {
  run_job(job_for(1), [](TranscriptionJob&) -> Result<std::string> { throw std::runtime_error("boom"); });
  EXPECT_EQ(status(), AppStatus::Error);
  const std::string text = states().back()["errorMessage"].get<std::string>();
  EXPECT_TRUE(std::regex_match(text, std::regex(R"(task \d+ panicked with message "boom")"))) << text;
  EXPECT_EQ(payload_of("transcription-error"), text);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE event_type = 'error'"), 1);
  app.time.advance(5s);
  EXPECT_EQ(status(), AppStatus::Idle);
}

TEST_F(JobTest, OneResultPerGeneration) {
  run_job(job_for(7), answering(std::string("premier")));
  app.framework.clear_events();
  run_job(job_for(7), answering(std::string("second")));
  EXPECT_TRUE(app.framework.events().empty());
  EXPECT_EQ(history_texts(), std::vector<std::string>{"premier"});
  EXPECT_EQ(app.keys->sends().size(), 1u);
  EXPECT_TRUE(log->contains("Ignoring duplicate transcription completion for recording generation 7"));
  auto rt = runtime->lock();
  EXPECT_EQ(rt->state.last_transcript, "premier");
}

TEST_F(JobTest, StatisticsThatCannotBeAnnouncedAreLoggedAndTheTextStillArrives) {
  app.framework.set_emit_fails(true);
  run_job(job_for(1), answering(std::string("texte")));
  EXPECT_TRUE(log->contains("Failed to emit stats-updated: emit failed"));
  EXPECT_EQ(app.keys->sends().size(), 1u);
  EXPECT_EQ(history_texts(), std::vector<std::string>{"texte"});
}

TEST_F(JobTest, FailureDoesNotUseUpItsGeneration) {
  run_job(job_for(3), answering(AppError::no_audio()));
  run_job(job_for(3), answering(std::string("ok")));
  EXPECT_EQ(history_texts(), std::vector<std::string>{"ok"});
  EXPECT_EQ(status(), AppStatus::Idle);
}

TEST_F(JobTest, BlankTextIsStillInsertedRecordedAndAnnounced) {
  run_job(job_for(1), answering(std::string(" \t ")));
  EXPECT_EQ(payload_of("transcription-done"), " \t ");
  EXPECT_EQ(count_rows("SELECT word_count FROM transcript_history"), 0);
  EXPECT_EQ(app.keys->sends().size(), 1u);
}

TEST_F(JobTest, ClockBeforeTheRecordingStartGivesDurationZero) {
  TranscriptionJob job = job_for(1);
  job.recording_started_at = app.time.now_ms() + 10'000;
  run_job(std::move(job), answering(std::string("a")));
  EXPECT_EQ(count_rows("SELECT duration_ms FROM transcript_history"), 0);
}

TEST_F(JobTest, FailedInsertionChangesNothingElse) {
  app.clipboard->set_set_failure(platform::to_clipboard_error(platform::ClipboardFailure::NotSupported));
  run_job(job_for(1, InsertionMode::ClipboardOnly), answering(std::string("texte")));
  EXPECT_EQ(event_names(), (std::vector<std::string>{"state-changed", "stats-updated", "transcription-done"}));
  EXPECT_EQ(status(), AppStatus::Idle);
  EXPECT_EQ(history_texts(), std::vector<std::string>{"texte"});
  EXPECT_TRUE(log->contains("Clipboard set failed: Clipboard error: The selected clipboard is not supported"));

  app.clipboard->set_set_failure(std::nullopt);
  app.clipboard->hold_after_next_set(1000);
  run_job(job_for(2), answering(std::string("direct")));
  EXPECT_TRUE(log->contains("Insert failed: Direct paste unavailable: Clipboard text was not confirmed"));
  EXPECT_EQ(history_texts().size(), 2u);
}

TEST_F(JobTest, UnsavedRowsShowTheNoticeAfterThePasteAndAreWrittenOnceTheDiskHasRoom) {
  DatabaseOnAFillableDisk disk(runtime);

  disk.vfs.set_full(true);
  run_job(job_for(1), answering(std::string("un deux trois")));
  EXPECT_EQ(app.keys->sends().size(), 1u);  // pasted all the same
  EXPECT_EQ(event_names(), (std::vector<std::string>{"state-changed", "stats-updated", "transcription-done"}));
  const Json state = states().back();
  EXPECT_EQ(state["status"], "error");
  EXPECT_EQ(state["lastTranscript"], "un deux trois");
  EXPECT_EQ(state["errorMessage"],
            "Texte collé mais pas encore enregistré dans l'historique (Database error: database or disk is full) ; "
            "nouvel essai automatique");
  EXPECT_TRUE(log->contains("Failed to save a transcript or usage row: Database error: database or disk is full"));
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 0);

  app.time.advance(5s);  // the banner clears like every error; the row still waits
  EXPECT_EQ(status(), AppStatus::Idle);
  disk.vfs.set_full(false);
  app.time.advance(4s);
  app.run_until_idle();
  EXPECT_EQ(history_texts(), std::vector<std::string>{"un deux trois"});
  EXPECT_EQ(count_rows("SELECT word_count FROM usage_events"), 3);
  EXPECT_EQ(app.framework.events_named("transcript-history-updated").size(), 1u);
}

// The recovery file refused in each way it can be, the database full: the notice says the text
// is in memory only, and why the file could not keep it.
TEST_F(JobTest, RowsTheRecoveryFileCannotKeepEitherAreSaidToBeInMemoryOnlyAndWhy) {
  struct Case {
    const char* name;
    std::string database;  // the file's name
    // Blocks the recovery file of `file` (its temporary copy is `temp`); false when it cannot here.
    std::function<bool(Database& db, const fs::path& file, const fs::path& temp)> block;
    std::function<std::string(const fs::path& file, const fs::path& temp)> kept;  // the file's failure
    const char* why;   // after "perdu si Tavrin est quitté"
  };
  std::optional<testing::ImmutableFile> immutable;
  const Case cases[] = {
      {"a full disk", "tavrin.db",
       [](Database&, const fs::path&, const fs::path& temp) {
         fs::create_symlink("/dev/full", temp);
         return true;
       },
       [](const fs::path&, const fs::path& temp) {
         return "Could not write " + temp.string() + ": No space left on device (os error 28)";
       },
       ", jusqu'à ce que de l'espace disque soit libéré"},
      {"a write not permitted", "tavrin.db",
       [&](Database&, const fs::path&, const fs::path& temp) {
         std::ofstream(temp).close();
         return immutable.emplace(temp).made;
       },
       [](const fs::path&, const fs::path& temp) {
         return "Could not create " + temp.string() + ": Operation not permitted (os error 1)";
       },
       ", tant que l'écriture du fichier de secours n'est pas permise"},
      // A database name so long that the set-aside name is longer than a file name may be.
      {"an unreadable file that could not be set aside", std::string(232, 'd') + ".db",
       [](Database& db, const fs::path& file, const fs::path&) {
         std::ofstream(file) << "{\"rows\": [{\"kind\": \"transcription\"}]}";
         recover_unsaved_rows(db);
         return true;
       },
       [](const fs::path& file, const fs::path&) {
         return file.string() + " holds rows that could not be read and could not be set aside";
       },
       ", car le fichier de secours, illisible, n'a pas pu être mis de côté"},
      // Its own text says it all.
      {"a folder in the way", "tavrin.db",
       [](Database&, const fs::path&, const fs::path& temp) { return fs::create_directory(temp); },
       [](const fs::path&, const fs::path& temp) {
         return "Could not create " + temp.string() + ": Is a directory (os error 21)";
       },
       ""},
  };
  uint64_t generation = 0;
  std::vector<std::string> not_here;
  for (const auto& c : cases) {
    DatabaseOnAFillableDisk disk(runtime, c.database);
    const fs::path file = recovery_file_for(disk.folder.path() / c.database);
    const fs::path temp = file.string() + ".tmp";
    if (!c.block(*disk.db, file, temp)) {
      not_here.push_back(c.name);
      continue;
    }
    disk.vfs.set_full(true);
    run_job(job_for(++generation), answering(std::string("un deux trois")));
    const std::string kept = c.kept(file, temp);
    EXPECT_EQ(states().back()["errorMessage"],
              "Texte collé mais ni enregistré dans l'historique (Database error: database or disk is full) ni gardé "
              "dans le fichier de secours (Settings I/O error: " + kept +
                  ") : le texte n'est qu'en mémoire, perdu si Tavrin est quitté" + c.why +
                  " ; nouvel essai automatique")
        << c.name;

    immutable.reset();
    std::error_code ignored;
    fs::remove(temp, ignored);
    disk.vfs.set_full(false);  // the retry writes it before the file layer goes
    app.time.advance(1s);
    app.run_until_idle();
    EXPECT_EQ(history_texts(), std::vector<std::string>{"un deux trois"}) << c.name;
  }
  if (!not_here.empty()) GTEST_SKIP() << "not on this file system: " << not_here.front();
}

TEST_F(JobTest, ADictionaryThatCouldNotBeReadIsSaidWithTheText) {
  TranscriptionJob job = job_for(1, InsertionMode::ClipboardOnly);
  job.library_problem = "Database error: database is locked";
  run_job(std::move(job), answering(std::string("texte")));
  EXPECT_EQ(states().back()["errorMessage"],
            "Texte copié dans le presse-papiers : dictionnaire et snippets non appliqués, illisibles (Database error: "
            "database is locked)");
  EXPECT_EQ(history_texts(), std::vector<std::string>{"texte"});
  EXPECT_EQ(delivered_with_notice("Texte collé", RecordResult{}, std::nullopt), std::nullopt);
}

TEST_F(JobTest, ErrorRowOfAFailedJobIsKeptWhenItCannotBeWritten) {
  DatabaseOnAFillableDisk disk(runtime);
  disk.vfs.set_full(true);
  run_job(job_for(1), answering(AppError::whisper_transcription("decoder failed")));
  EXPECT_EQ(disk.db->memory().pending.size(), 1u);
  disk.vfs.set_full(false);
  app.time.advance(1s);
  app.run_until_idle();
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events WHERE app_name = "
                       "'Whisper transcription error: decoder failed'"),
            1);
}

TEST_F(JobTest, WordCounts) {
  const std::pair<const char*, uint64_t> cases[] = {
      {"", 0},
      {"  \t\n ", 0},
      {"un  deux\ttrois ", 3},
      {"a\u00a0b\u3000c\u2028d\u202fe\u0085f", 6},
      {"z\u200bz", 1},  // a zero-width space is not white space
      {"caf\u00e9 cr\u00e8me", 2},
  };
  for (auto [text, words] : cases) EXPECT_EQ(count_words(text), words) << text;
}

// --- mended faults ----------------------------------------------------------------------------

TEST_F(JobTest, MediaMarkIsTakenWithTheStatusSoALaterStartCannotOverwriteIt) {
  {
    auto rt = runtime->lock();
    rt->settings.mute_system_audio_during_recording = true;
  }
  app.media->set_player("player", true);
  std::vector<std::optional<bool>> marks_at_end;
  app.app.refresh_overlay = [&](SharedRuntime::Guard& g) {
    if (g->state.status == AppStatus::Idle || g->state.status == AppStatus::Error) {
      marks_at_end.push_back(g->media_paused);
    }
  };
  ASSERT_TRUE(answered_null("start_recording"));
  EXPECT_FALSE(app.media->is_playing("player"));
  ASSERT_TRUE(stopped_null());
  EXPECT_EQ(marks_at_end, std::vector<std::optional<bool>>{std::nullopt});
  EXPECT_TRUE(app.media->is_playing("player"));

  // The error path too.
  ASSERT_TRUE(answered_null("start_recording"));
  {
    auto rt = runtime->lock();
    rt->recorder.reset();
    rt->state.status = AppStatus::Transcribing;
  }
  run_transcription_job(app.app, runtime, job_for(9), answering(AppError::no_audio()));
  EXPECT_EQ(marks_at_end.back(), std::nullopt);
  EXPECT_TRUE(app.media->is_playing("player"));
}

TEST_F(JobTest, PauseKeepsAMarkOfPlaybackPausedByTheApplication) {
  {
    auto rt = runtime->lock();
    rt->settings.mute_system_audio_during_recording = true;
    rt->media_paused = true;
    rt->paused_players = {"player"};
  }
  app.media->set_player("player", false);  // paused by us, so nothing plays now
  ASSERT_TRUE(answered_null("start_recording"));
  {
    auto rt = runtime->lock();
    EXPECT_EQ(rt->media_paused, true);
  }
  ASSERT_TRUE(stopped_null());
  EXPECT_TRUE(app.media->is_playing("player"));
}

TEST_F(JobTest, SuccessLeavesAStatusSetByOthersButKeepsTheTranscript) {
  app.keys->on_send([&](auto) {
    auto rt = runtime->lock();
    rt->state.status = AppStatus::Error;
    rt->state.error_message = "set meanwhile";
  });
  run_job(job_for(1), answering(std::string("texte")));
  EXPECT_EQ(status(), AppStatus::Error);
  EXPECT_EQ(states().back()["lastTranscript"], "texte");
  EXPECT_EQ(states().back()["errorMessage"], "set meanwhile");
  EXPECT_EQ(payload_of("transcription-done"), "texte");
}

}  // namespace
}  // namespace tavrin

namespace tavrin {
namespace {

// The same dictation on real worker threads, where several stops race for one recording.
class PoolDictationTest : public testing::DictationTest {
 protected:
  PoolDictationTest() : DictationTest(testing::FakeApp::Threads::Pool) {}
};

TEST_F(PoolDictationTest, RacingStopsMakeOneDictation) {
  ASSERT_TRUE(answered_null("start_recording"));
  std::vector<std::thread> stoppers;
  std::atomic<int> answered{0};
  for (int i = 0; i < 4; ++i) {
    stoppers.emplace_back([&] {
      if (!stop().has_value()) ++answered;
    });
  }
  for (auto& t : stoppers) t.join();
  app.run_until_idle();
  EXPECT_EQ(answered.load(), 4);
  EXPECT_EQ(status(), AppStatus::Idle);
  EXPECT_EQ(app.framework.events_named("transcription-done").size(), 1u);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 1);
  EXPECT_EQ(app.keys->sends().size(), 1u);
}


// A quit while a dictation is transcribed: the pipeline holds until the test lets it go.
class QuitDuringDictationTest : public PoolDictationTest {
 protected:
  void SetUp() override {
    PoolDictationTest::SetUp();
    register_shell_commands(app.dispatcher, [this] { return logs.path(); });
    ASSERT_TRUE(answered_null("start_recording"));
    std::shared_future<void> gate = release.get_future().share();
    auto stopped = stop_recording_and_transcribe(app.app, runtime, std::nullopt, [gate](TranscriptionJob&) {
      (void)gate.wait_for(30s);
      return Result<std::string>(std::string("Bonjour le monde. "));
    });
    ASSERT_FALSE(stopped.has_value());
    ASSERT_EQ(status(), AppStatus::Transcribing);
    timers_before = app.time.pending();
  }
  void TearDown() override {
    if (!released) release.set_value();
    app.run_until_idle();
  }
  void let_the_pipeline_go() {
    released = true;
    release.set_value();
  }
  // Spins until the application was asked to exit or `quits` quits wait on their timers (bounded).
  void wait_for_quits_to_decide(size_t quits = 1) {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (!app.framework.exit_code() && app.time.pending() < timers_before + quits &&
           std::chrono::steady_clock::now() < limit) {
      std::this_thread::yield();
    }
  }
  // Moves test time on by `step` (the quit's polling step unless given) until `done` holds;
  // after each step every waiting quit has either ended or set its next timer (bounded).
  void advance_until(const std::function<bool()>& done, std::chrono::milliseconds at_most,
                     std::chrono::milliseconds step = kQuitStatusPoll) {
    for (auto passed = 0ms; passed < at_most && !done(); passed += step) {
      const size_t timers = app.time.pending();
      app.time.advance(step);
      const auto limit = std::chrono::steady_clock::now() + 10s;
      while (!done() && app.time.pending() < timers && std::chrono::steady_clock::now() < limit) {
        std::this_thread::yield();
      }
    }
  }
  void advance_until_exit(std::chrono::milliseconds at_most, std::chrono::milliseconds step = kQuitStatusPoll) {
    advance_until([this] { return app.framework.exit_code().has_value(); }, at_most, step);
  }
  void wait_while_transcribing() {
    const auto limit = std::chrono::steady_clock::now() + 30s;
    while (status() == AppStatus::Transcribing && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  }
  std::optional<std::string> last_transcript() {
    auto rt = runtime->lock();
    return rt->state.last_transcript;
  }

  testing::TempDir logs;
  std::promise<void> release;
  bool released = false;
  size_t timers_before = 0;  // the recording's own, before any quit
};

// However long the recognition takes (ten minutes of test time here), the quit waits for it.
TEST_F(QuitDuringDictationTest, QuitWaitsUntilTheTextIsPastedAndSaved) {
  // The recording's own timer (its stop at the longest length) is spent first, so that every
  // timer the long wait below finds is a quit's.
  app.time.advance(std::chrono::seconds(runtime->lock()->settings.max_recording_secs + 1));
  timers_before = app.time.pending();
  auto quit = app.call_async("quit_app");
  wait_for_quits_to_decide();
  EXPECT_FALSE(app.framework.exit_code()) << "the quit did not wait for the dictation";
  advance_until_exit(10 * 60s, 15s);
  EXPECT_FALSE(app.framework.exit_code()) << "the quit gave up on the dictation";

  let_the_pipeline_go();
  wait_while_transcribing();
  advance_until_exit(10 * kQuitStatusPoll);

  EXPECT_EQ(app.framework.exit_code(), 0);
  EXPECT_TRUE(app.wait(quit).resolved);
  EXPECT_EQ(app.keys->sends().size(), 1u);
  EXPECT_EQ(app.clipboard->text(), last_transcript());
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 1);
  EXPECT_TRUE(log->contains("The dictation under way has ended; quitting"));
  EXPECT_FALSE(log->contains("abandoned"));
}

// A second quit while the first waits ends at once: the dictation is stopped before it pastes
// or writes anything, the loss is told, and the first quit ends nothing more.
TEST_F(QuitDuringDictationTest, ASecondQuitEndsAtOnceAndTheDictationStopsBeforePastingOrWriting) {
  auto first = app.call_async("quit_app");
  wait_for_quits_to_decide();
  auto second = app.call_async("quit_app");
  EXPECT_TRUE(app.wait(second).resolved);
  EXPECT_EQ(app.framework.exit_code(), 0);
  EXPECT_TRUE(log->contains("Quit asked again while waiting for the dictation under way; quitting without it"));
  const auto lines = log->lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const testing::LoggedLine& line) {
    return line.level == LogLevel::Error &&
           line.message == "The transcription under way is abandoned at quit: its text is neither pasted nor saved";
  }));
  EXPECT_TRUE(runtime->lock()->transcription_abandoned);

  let_the_pipeline_go();
  advance_until([&] { return first.wait_for(0s) == std::future_status::ready; }, 10 * kQuitStatusPoll);
  app.run_until_idle();
  EXPECT_TRUE(app.wait(first).resolved);
  EXPECT_EQ(app.keys->sends().size(), 0u);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM usage_events"), 0);
  auto exits = app.framework.calls();
  EXPECT_EQ(std::count(exits.begin(), exits.end(), "exit(0)"), 1) << "the first quit ended the application again";
}

// A second quit that comes while the text is being pasted waits for the paste and the rows:
// that dictation is not lost.
TEST_F(QuitDuringDictationTest, ASecondQuitDuringThePasteWaitsForItsRows) {
  std::promise<void> paste_release;
  std::shared_future<void> paste_gate = paste_release.get_future().share();
  std::atomic<bool> pasting{false};
  app.keys->on_send([&](auto) {
    pasting = true;
    (void)paste_gate.wait_for(30s);
  });
  auto first = app.call_async("quit_app");
  wait_for_quits_to_decide();
  let_the_pipeline_go();
  const auto limit = std::chrono::steady_clock::now() + 30s;
  while (!pasting && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
  ASSERT_TRUE(pasting);

  auto second = app.call_async("quit_app");
  const char* waits = "Waiting for the dictation under way to be pasted and saved before quitting";
  const auto said = std::chrono::steady_clock::now() + 30s;
  while (!log->contains(waits) && std::chrono::steady_clock::now() < said) std::this_thread::yield();
  ASSERT_TRUE(log->contains(waits));
  // The first quit leaves the end to the second at its next look.
  advance_until([&] { return first.wait_for(0s) == std::future_status::ready; }, 10 * kQuitStatusPoll);
  EXPECT_TRUE(app.wait(first).resolved);
  advance_until([&] { return app.framework.exit_code().has_value(); }, 20 * kQuitStatusPoll);
  EXPECT_FALSE(app.framework.exit_code()) << "the second quit did not wait for the paste";
  // The paste's wait before the clipboard is put back passes in small steps of test time, each
  // leaving the job a moment of real time to go on (the rows are written in real time).
  paste_release.set_value();
  const auto delivered = std::chrono::steady_clock::now() + 30s;
  while (runtime->lock()->delivering && std::chrono::steady_clock::now() < delivered) {
    app.time.advance(10ms);
    const auto moment = std::chrono::steady_clock::now() + 2ms;
    while (runtime->lock()->delivering && std::chrono::steady_clock::now() < moment) std::this_thread::yield();
  }
  advance_until([&] { return second.wait_for(0s) == std::future_status::ready; }, 10 * kQuitStatusPoll);
  EXPECT_TRUE(app.wait(second).resolved);
  EXPECT_EQ(app.framework.exit_code(), 0);
  EXPECT_EQ(count_rows("SELECT COUNT(*) FROM transcript_history"), 1);
  EXPECT_FALSE(log->contains("abandoned"));
}

// While a quit waits, no other dictation starts (it would come after the rows are kept).
TEST_F(QuitDuringDictationTest, NoDictationStartsWhileAQuitWaits) {
  auto quit = app.call_async("quit_app");
  wait_for_quits_to_decide();
  let_the_pipeline_go();
  wait_while_transcribing();
  ASSERT_TRUE(answered_null("start_recording"));
  EXPECT_NE(status(), AppStatus::Recording);
  EXPECT_TRUE(log->contains("Not starting a recording: Tavrin is quitting"));
  advance_until_exit(10 * kQuitStatusPoll);
  EXPECT_EQ(app.framework.exit_code(), 0);
  EXPECT_TRUE(app.wait(quit).resolved);
}

}  // namespace
}  // namespace tavrin
