// A press whose microphone cannot start, with the real audio plug-in on a sound server of the
// test's own that goes away or stops answering while the lesson is connected: the pupil is told
// once, the turn ends in idle, and nothing is left recording.

#include "packages/audio_kit/linux/audio_recorder_manager.h"
#include "packages/audio_kit/linux/pulse_audio_backend.h"
#include "tests/audio_kit/sound_server.h"
#include "tests/classroom/session_fixture.h"

#include <functional>
#include <ostream>

namespace solvane::app::testing {
namespace {

using audio_kit::testing::PrivateSoundServer;

struct ServerTrouble {
  const char* name;
  std::function<void(PrivateSoundServer&)> happen;
};

void PrintTo(const ServerTrouble& trouble, std::ostream* out) { *out << trouble.name; }

class RecordingFailureTest : public SessionFixture,
                             public ::testing::WithParamInterface<ServerTrouble> {
 protected:
  static constexpr std::chrono::milliseconds kOpenDeadline{1500};

  void SetUp() override {
    SessionFixture::SetUp();
    SOLVANE_REQUIRE_PRIVATE_SOUND(server);
    backend = std::make_unique<audio_kit::PulseAudioBackend>(audio_kit::PulseAudioBackend::Options{
        .server = server.address(), .sinkName = {}, .sourceName = {}});
    microphone =
        std::make_unique<audio_kit::AudioRecorderManager>(soundMessenger, *backend, kOpenDeadline);
    audioClient = &soundAudio;
  }

  void TearDown() override {
    SessionFixture::TearDown();
    microphone.reset();
    backend.reset();
    server.stop();
  }

  // The capture streams the server has open; none when it cannot be asked.
  std::optional<QString> captureStreams() {
    QString outputs;
    if (!server.pactl({"list", "short", "source-outputs"}, &outputs)) return std::nullopt;
    return outputs.trimmed();
  }

  PrivateSoundServer server;
  channels::ChannelMessenger soundMessenger;
  audio_kit::client::AudioKitClient soundAudio{soundMessenger};
  std::unique_ptr<audio_kit::PulseAudioBackend> backend;
  std::unique_ptr<audio_kit::AudioRecorderManager> microphone;
};

TEST_P(RecordingFailureTest, APressSaysTheRecordingFailedOnceAndLeavesNothingRecording) {
  ClassSessionViewModel& vm = startConnected();
  VoiceInteractor& voice = vm.voice();

  // The microphone opens while the server is there, so the plug-in is connected to it.
  voice.startTalk();
  ASSERT_TRUE(waitUntil([&] { return microphone->isCapturing(); }, 10s));
  ASSERT_EQ(voice.state(), VoiceInteractorState::talking);
  voice.endTalk();
  ASSERT_TRUE(waitUntil([&] { return voice.state() == VoiceInteractorState::idle; }, 10s));
  ASSERT_FALSE(microphone->isCapturing());
  ASSERT_TRUE(waitUntil([&] { return count(UIActionType::showRecordingTooShortDialog) == 1; }));
  actions.clear();

  GetParam().happen(server);
  voice.startTalk();
  EXPECT_EQ(voice.state(), VoiceInteractorState::talking);
  ASSERT_TRUE(
      waitUntil([&] { return voice.state() == VoiceInteractorState::idle; }, kOpenDeadline + 10s))
      << "the turn ends by itself, though the pupil still holds the button";
  EXPECT_TRUE(waitUntil([&] { return count(UIActionType::showRecordingErrorDialog) == 1; }));
  EXPECT_FALSE(microphone->isCapturing());
  // The release that follows ends nothing and says nothing more.
  voice.endTalk();
  drainEvents(10);
  EXPECT_EQ(actionTypes(), std::vector<UIActionType>{UIActionType::showRecordingErrorDialog});
  EXPECT_EQ(voice.state(), VoiceInteractorState::idle);
  EXPECT_TRUE(vm.board().isEnabled()) << "the board is the pupil's again";

  // Once the server answers again, nothing of the failed press holds its microphone.
  server.resume();
  if (!server.pactl({"info"})) {
    ASSERT_TRUE(server.start());
  }
  std::optional<QString> streams;
  EXPECT_TRUE(waitUntil(
      [&] {
        streams = captureStreams();
        return streams && streams->isEmpty();
      },
      10s))
      << (streams ? streams->toStdString() : "the server could not be asked");
  // And the next press records.
  voice.startTalk();
  EXPECT_TRUE(waitUntil([&] { return microphone->isCapturing(); }, 10s));
  EXPECT_EQ(voice.state(), VoiceInteractorState::talking);
  voice.endTalk();
  EXPECT_TRUE(waitUntil([&] { return voice.state() == VoiceInteractorState::idle; }, 10s));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RecordingFailureTest,
    ::testing::Values(ServerTrouble{"server_gone", [](PrivateSoundServer& s) { s.stop(); }},
                      ServerTrouble{"server_stopped_answering",
                                    [](PrivateSoundServer& s) { s.pause(); }}),
    [](const ::testing::TestParamInfo<ServerTrouble>& row) { return row.param.name; });

}  // namespace
}  // namespace solvane::app::testing
