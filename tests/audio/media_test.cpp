// Guards pausing and resuming media players, on the fake and over MPRIS on a private bus.
#include <gtest/gtest.h>

#include <chrono>

#include "audio/media.h"
#include "audio_servers.h"
#include "platform/fakes/fake_media_control.h"
#include "platform/linux/mpris_media_control.h"
#include "support/test_basics.h"

namespace tavrin {
namespace {

using platform::FakeMediaControl;

class MediaPause : public ::testing::Test {
 protected:
  void SetUp() override {
    media = std::make_shared<FakeMediaControl>();
    log = testing::CapturedLog::install();
  }
  void TearDown() override { log->uninstall(); }
  std::shared_ptr<FakeMediaControl> media;
  std::shared_ptr<testing::CapturedLog> log;
  std::optional<bool> mark;
  std::vector<std::string> players;
  MediaPauseSlot slot{mark, players};
};

TEST_F(MediaPause, PausesOnlyThePlayingPlayersAndResumesThem) {
  media->set_player("a", false);
  media->set_player("b", false);
  media->set_player("c", true);
  pause_media_if_playing(slot, *media);
  EXPECT_EQ(mark, std::optional<bool>(true));
  EXPECT_EQ(media->calls(), std::vector<std::string>{"pause:c"});

  resume_media_if_paused(*media, take_media_pause(slot), "transcription completion");
  EXPECT_EQ(mark, std::nullopt);
  EXPECT_EQ(media->calls(), (std::vector<std::string>{"pause:c", "resume:c"}));
  // The mark was taken: a second end of the same dictation does nothing.
  resume_media_if_paused(*media, take_media_pause(slot), "duplicate transcription completion");
  EXPECT_EQ(media->calls().size(), 2u);
}

TEST_F(MediaPause, NothingPlayingSetsFalseAndNeverResumes) {
  media->set_player("a", false);
  pause_media_if_playing(slot, *media);
  EXPECT_EQ(mark, std::optional<bool>(false));
  resume_media_if_paused(*media, take_media_pause(slot), "silent recording");
  resume_media_if_paused(*media, tavrin::MediaPause{}, "silent recording");
  EXPECT_TRUE(media->calls().empty());
}

TEST_F(MediaPause, FailedPauseWarnsAndLeavesNoMark) {
  media->set_player("a", true);
  media->set_pause_error("no reply");
  pause_media_if_playing(slot, *media);
  EXPECT_EQ(mark, std::nullopt);
  EXPECT_TRUE(log->contains("Failed to pause system audio during recording: no reply"));
}

TEST_F(MediaPause, FailedResumeWarnsWithItsReason) {
  media->set_player("a", true);
  pause_media_if_playing(slot, *media);
  media->set_resume_error("player gone");
  resume_media_if_paused(*media, take_media_pause(slot), "silent recording");
  EXPECT_TRUE(log->contains("Failed to resume system audio playback after silent recording: player gone"));
}

TEST_F(MediaPause, FailedCaptureStartResumesAtOnce) {
  media->set_player("a", true);
  pause_media_if_playing(slot, *media);
  media->set_resume_error("player gone");
  resume_media_after_failed_start(slot, *media);
  EXPECT_EQ(mark, std::nullopt);
  EXPECT_EQ(media->calls(), (std::vector<std::string>{"pause:a", "resume:a"}));
  EXPECT_TRUE(log->contains("Failed to resume system audio playback: player gone"));
}

TEST(Mpris, PausesThePlayingPlayerAndResumesOnlyIt) {
  testing::DbusSession bus;
  ASSERT_TRUE(bus.ready());
  testing::StandInPlayer playing(bus, "playing", "Playing");
  testing::StandInPlayer paused(bus, "paused", "Paused");
  ASSERT_TRUE(playing.ready() && paused.ready());

  auto control = std::make_shared<platform::MprisMediaControl>(bus.address());
  std::optional<bool> mark;
  std::vector<std::string> players;
  MediaPauseSlot slot{mark, players};
  EXPECT_EQ(control->playing_players(), std::vector<std::string>{"org.mpris.MediaPlayer2.playing"});

  pause_media_if_playing(slot, *control);
  EXPECT_EQ(mark, std::optional<bool>(true));
  EXPECT_TRUE(control->playing_players().empty());
  resume_media_if_paused(*control, take_media_pause(slot), "transcription completion");

  EXPECT_EQ(playing.calls(), (std::vector<std::string>{"Pause", "Play"}));
  EXPECT_TRUE(paused.calls().empty());
  EXPECT_EQ(control->playing_players(), std::vector<std::string>{"org.mpris.MediaPlayer2.playing"});
}

TEST(Mpris, APlayerThatDoesNotAnswerCountsAsNotPlaying) {
  testing::DbusSession bus;
  ASSERT_TRUE(bus.ready());
  testing::StandInPlayer stuck(bus, "stuck", "Playing", /*hang=*/true);
  ASSERT_TRUE(stuck.ready());
  platform::MprisMediaControl control(bus.address(), /*timeout_ms=*/300);
  auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(control.playing_players().empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
}

TEST(Mpris, NoBusMeansNothingPlaying) {
  testing::TempDir dir;
  platform::MprisMediaControl control("unix:path=" + (dir.path() / "none").string());
  EXPECT_TRUE(control.playing_players().empty());
  EXPECT_FALSE(control.pause("org.mpris.MediaPlayer2.x").ok());
}

}  // namespace
}  // namespace tavrin
