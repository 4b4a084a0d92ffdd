/*
 * Drives VoiceInteractor through whole voice turns, with the real audio client running on fake
 * native recorder and player ends. A test presses, feeds captured samples and releases, while the
 * callbacks and signals log sent chunks, speech ends, errors, states and countdown texts for
 * comparison. Turn length is counted in samples, 16000 to a second at two bytes each, so a minute
 * of speech needs no real waiting. Answers arrive through the event loop, which is why checks
 * follow a wait or a drain.
 */
#include "app/classroom/voice_interactor.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "tests/classroom/fake_audio_native.h"
#include "tests/support/wait.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace solvane::app::testing {
namespace {

using namespace std::chrono_literals;
using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using State = VoiceInteractorState;

// One sendChunk call. `first` is set on the frame that carries the turn's held opening audio.
struct SentChunk {
  QByteArray pcm;
  bool first;
};

// A completion the test settles by hand (the microphone check).
struct Gate {
  // Empty while the check is pending. Setting it lets the waiting coroutine return that value.
  std::optional<bool> answer;
};

// The gate is taken by value, so the suspended coroutine shares ownership of it while it polls
// each millisecond.
QCoro::Task<bool> waitFor(std::shared_ptr<Gate> gate) {
  while (!gate->answer) co_await QCoro::sleepFor(1ms);
  co_return *gate->answer;
}

class VoiceInteractorTest : public ::testing::Test {
 protected:
  VoiceInteractorTest() {
    VoiceInteractor::Callbacks callbacks;
    callbacks.requireConnected = [this] { return connected; };
    callbacks.ensureMicrophone = [this]() -> QCoro::Task<bool> {
      // This lambda is a plain function that returns another coroutine's task, so the count rises
      // at the call itself and no coroutine frame depends on the lambda's captures.
      ++microphoneChecks;
      if (microphoneGate) return waitFor(microphoneGate);
      return answerNow(microphoneAllowed);
    };
    callbacks.sendChunk = [this](const QByteArray& pcm, bool first) {
      sent.push_back({pcm, first});
    };
    callbacks.speechEnd = [this]() -> QCoro::Task<void> {
      ++speechEnds;
      return nothing();
    };
    callbacks.audioSessionError = [this](AppErrorPtr) { errors.push_back("audioSession"); };
    callbacks.recorderStartError = [this](AppErrorPtr) { errors.push_back("recorderStart"); };
    callbacks.recorderStopError = [this](AppErrorPtr) { errors.push_back("recorderStop"); };
    callbacks.tooShort = [this] { errors.push_back("tooShort"); };
    callbacks.playerError = [this](AppErrorPtr) { errors.push_back("player"); };
    voice = std::make_unique<VoiceInteractor>(
        VoiceInteractor::Audio{client.recorder(), client.session(),
                               [this] { return client.newPlayer(); }},
        std::move(callbacks));
    QObject::connect(voice.get(), &VoiceInteractor::stateChanged,
                     [this](State state) { states.push_back(state); });
    QObject::connect(voice.get(), &VoiceInteractor::countdownTextChanged, [this] {
      // A cleared text is logged as "none", so that clearing it counts as an entry too.
      countdowns.push_back(voice->countdownText().value_or(QStringLiteral("none")));
    });
  }

  // A player still stopping has its answers delivered before the native ends go.
  ~VoiceInteractorTest() override {
    voice.reset();
    drainEvents(5);
  }

  static QCoro::Task<bool> answerNow(bool value) { co_return value; }
  static QCoro::Task<void> nothing() { co_return; }

  // A press that reaches recording.
  void pressAndRecord() {
    voice->startTalk();
    // The expected count rises with each use of this helper, so one test can record several turns.
    ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == turnsStarted + 1; }));
    ++turnsStarted;
    drainEvents();
  }
  // Feeds the samples in chunks, the last one shorter when they do not divide evenly: 15999 in
  // chunks of 1000 gives fifteen full chunks and one of 999. Events are drained once, after the
  // last chunk.
  void capture(qsizetype samples, qsizetype chunkSamples = 2048) {
    for (qsizetype done = 0; done < samples; done += chunkSamples) {
      recorder.capture(pcmSamples(std::min(chunkSamples, samples - done)));
    }
    drainEvents();
  }
  void release() {
    voice->endTalk();
    drainEvents();
  }
  bool waitForState(State state) {
    return waitUntil([&] { return voice->state() == state; });
  }
  qsizetype sentBytes() const {
    qsizetype n = 0;
    for (const auto& c : sent) n += c.pcm.size();
    return n;
  }

  // Declared first because the fakes and the client are built on it, and so destroyed after them.
  channels::ChannelMessenger messenger;
  FakeRecorderNative recorder{messenger};
  FakePlayerNative player{messenger};
  audio_kit::client::AudioKitClient client{messenger};
  bool connected = true;
  bool microphoneAllowed = true;
  // While this is null, the microphone check answers at once with microphoneAllowed.
  std::shared_ptr<Gate> microphoneGate;
  int microphoneChecks = 0;
  int turnsStarted = 0;
  std::vector<SentChunk> sent;
  int speechEnds = 0;
  std::vector<std::string> errors;
  std::vector<State> states;
  std::vector<QString> countdowns;
  std::unique_ptr<VoiceInteractor> voice;
};

TEST_F(VoiceInteractorTest, HoldsTheFirstSecondThenSendsItAsOneFrameAndEachLaterChunkAlone) {
  pressAndRecord();
  capture(2048 * 7);
  // Seven chunks are 14336 samples, short of the 16000 that make a second.
  EXPECT_TRUE(sent.empty()) << "less than a second is held";
  capture(2048);  // 16384 samples: the first second is complete
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(sent[0].first);
  // The chunk that completes the second goes out whole, with its 384 extra samples: 16384 samples
  // are 32768 bytes.
  EXPECT_EQ(sent[0].pcm.size(), 2048 * 8 * 2);
  capture(2048 * 2);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[1].first);
  EXPECT_FALSE(sent[2].first);
  EXPECT_EQ(sent[2].pcm.size(), 4096);

  release();
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  EXPECT_EQ(voice->state(), State::responding);
  EXPECT_EQ(recorder.count("stop"), 1);
  ASSERT_EQ(player.started.size(), 1u);
  // A UUID written without braces has 36 characters.
  EXPECT_EQ(player.started[0].size(), 36u) << "a fresh UUID names the player";

  voice->feedResponseAudio(QByteArray(3000, 'a'));
  voice->feedResponseAudio(QByteArray(5000, 'b'));
  voice->finishResponse();
  ASSERT_TRUE(waitForState(State::idle));
  EXPECT_EQ(player.written[player.started[0]].size(), 8000);
  // The order matters as well as the calls: both writes come before writeDone, and the player
  // stops only after that.
  EXPECT_EQ(player.methods(),
            (std::vector<std::string>{"start", "writeData", "writeData", "writeDone", "stop"}));
  EXPECT_EQ(states, (std::vector<State>{State::talking, State::processing, State::responding,
                                        State::idle}));
  EXPECT_TRUE(errors.empty());
}

TEST_F(VoiceInteractorTest, TheFirstSendIsFlaggedWhateverTheSizeOfTheChunkThatCompletesTheSecond) {
  pressAndRecord();
  // All 20000 samples leave as one flagged frame of 40000 bytes. The 100 samples after it go out
  // unflagged and are not held for another second.
  capture(20000, 20000);  // one chunk of more than a second
  capture(100);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[0].first);
  EXPECT_EQ(sent[0].pcm.size(), 40000);
  EXPECT_FALSE(sent[1].first);
}

TEST_F(VoiceInteractorTest, JudgesTheTurnByCapturedSamples) {
  struct Case {
    const char* name;
    qsizetype samples;
    bool counts;
  };
  // The limit is inclusive: 16000 samples count as a turn and 15999 do not.
  for (const Case& c : {Case{"0.8 s", 12800, false}, Case{"one sample short", 15999, false},
                        Case{"exactly one second", 16000, true}}) {
    SCOPED_TRACE(c.name);
    // The three cases share one interactor, so the logs are emptied before each turn.
    sent.clear();
    errors.clear();
    speechEnds = 0;
    pressAndRecord();
    capture(c.samples, 1000);
    release();
    if (c.counts) {
      ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
      // The sixteenth chunk of 1000 completes the second, so everything leaves in one frame and
      // the release adds none.
      EXPECT_EQ(sent.size(), 1u);
      EXPECT_EQ(sentBytes(), c.samples * 2);
      // Without the end of the reply the interactor would stay in responding, and the next case's
      // press would be ignored.
      voice->finishResponse();
    } else {
      ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
      EXPECT_EQ(errors, std::vector<std::string>{"tooShort"});
      EXPECT_TRUE(sent.empty()) << "nothing of a short turn is sent";
      EXPECT_EQ(speechEnds, 0);
    }
    ASSERT_TRUE(waitForState(State::idle));
  }
}

TEST_F(VoiceInteractorTest, CountsDownTheLastSecondsAndEndsTheTurnAtSixtySeconds) {
  pressAndRecord();
  capture(51 * 16000, 16000);
  ASSERT_TRUE(waitUntil([&] { return voice->elapsed() == 51s; }));
  EXPECT_FALSE(voice->countdownText().has_value()) << "nine whole seconds are left at 51 s";
  capture(8000);  // 51.5 s
  // The loop starts at 51.5 s and adds a second on each pass but the last, so it ends at 59.5 s
  // with the text for 1 still showing.
  for (int second = 9; second >= 1; --second) {
    const QString expected = QString::number(second) + QStringLiteral(" 秒后结束");
    ASSERT_TRUE(waitUntil([&] { return voice->countdownText() == expected; }))
        << expected.toStdString();
    if (second > 1) capture(16000);
  }
  EXPECT_EQ(voice->state(), State::talking);
  // Nothing calls endTalk here: reaching 60 s is enough to stop the recorder and send the speech
  // end.
  capture(8000);  // 60 s
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  EXPECT_EQ(voice->state(), State::responding);
  EXPECT_EQ(recorder.count("stop"), 1);
  EXPECT_FALSE(voice->countdownText().has_value());
  EXPECT_EQ(countdowns.back(), QStringLiteral("none"));
  EXPECT_EQ(countdowns.size(), 10u) << "nine texts, then none";
}

TEST_F(VoiceInteractorTest, CountdownTextTable) {
  struct Case {
    std::chrono::milliseconds elapsed;
    std::optional<QString> text;
  };
  // The expected numbers fit the whole seconds left, cut toward zero, plus one. At 55500 ms 4.5 s
  // are left, which gives 4 + 1 = 5, and at 61500 ms the -1.5 s give -1 + 1 = 0. At 51000 ms the
  // sum would be 10, and no text is shown.
  for (const Case& c :
       {Case{0ms, std::nullopt}, Case{51000ms, std::nullopt},
        Case{51001ms, QStringLiteral("9 秒后结束")}, Case{55500ms, QStringLiteral("5 秒后结束")},
        Case{59999ms, QStringLiteral("1 秒后结束")}, Case{60000ms, QStringLiteral("1 秒后结束")},
        Case{61500ms, QStringLiteral("0 秒后结束")}}) {
    EXPECT_EQ(VoiceInteractor::countdownTextFor(c.elapsed), c.text) << c.elapsed.count();
  }
}

TEST_F(VoiceInteractorTest, APressIsIgnoredUnlessIdleOrWhenNotConnected) {
  connected = false;
  voice->startTalk();
  drainEvents();
  // Without a connection the press stops before any state change and before the microphone check.
  EXPECT_TRUE(states.empty());
  EXPECT_EQ(microphoneChecks, 0);

  connected = true;
  pressAndRecord();
  capture(16000);
  release();
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  voice->startTalk();  // while responding
  drainEvents();
  // Both counts still stand at one from the first turn, so the second press reached neither the
  // check nor the recorder.
  EXPECT_EQ(recorder.count("start"), 1);
  EXPECT_EQ(microphoneChecks, 1);
}

TEST_F(VoiceInteractorTest, ARefusedMicrophoneEndsThePressWithoutRecording) {
  microphoneAllowed = false;
  voice->startTalk();
  ASSERT_TRUE(waitForState(State::idle));
  // The press enters talking before the check answers, so a refusal has to pass through processing
  // on its way back to idle. It calls none of the error callbacks.
  EXPECT_EQ(states, (std::vector<State>{State::talking, State::processing, State::idle}));
  EXPECT_EQ(recorder.count("start"), 0);
  EXPECT_TRUE(errors.empty());
}

TEST_F(VoiceInteractorTest, AReleaseDuringTheMicrophoneCheckEndsTheTurnOnceTheStartSettles) {
  microphoneGate = std::make_shared<Gate>();
  voice->startTalk();
  drainEvents();
  release();
  // The release takes effect at once in the state, although the start is still waiting for the
  // microphone's answer.
  EXPECT_EQ(voice->state(), State::processing);
  microphoneGate->answer = true;
  ASSERT_TRUE(waitForState(State::idle));
  // The recorder is still started once the check allows it, and then stopped. No samples were
  // captured, so the turn is judged too short.
  EXPECT_EQ(recorder.methods(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(errors, std::vector<std::string>{"tooShort"});
}

TEST_F(VoiceInteractorTest, StartFailuresEndTheTurnWithTheirCallback) {
  recorder.replies["start"] = MethodReply::error("NATIVE_ERROR", "no input device");
  voice->startTalk();
  ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
  ASSERT_TRUE(waitForState(State::idle));
  EXPECT_EQ(errors, std::vector<std::string>{"recorderStart"});
  // This is more than a second of audio, so it would be sent if the failed turn were still
  // listening.
  recorder.capture(pcmSamples(20000));
  drainEvents();
  EXPECT_TRUE(sent.empty());

  recorder.replies.erase("start");
  errors.clear();
  player.replies["start"] = MethodReply::error("NATIVE_ERROR", "no output device");
  pressAndRecord();
  capture(16000);
  release();
  ASSERT_TRUE(waitUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<std::string>{"player"});
  EXPECT_EQ(voice->state(), State::idle);
  // The speech end depends on the player having started, so a player that fails leaves it unsent
  // even though the turn was long enough.
  EXPECT_EQ(speechEnds, 0);
}

TEST_F(VoiceInteractorTest, AFailedRecorderStopStillJudgesTheTurnAndSendsNothingLater) {
  pressAndRecord();
  capture(16000);
  ASSERT_EQ(sent.size(), 1u);
  recorder.replies["stop"] = MethodReply::error("NATIVE_ERROR", "device gone");
  release();
  // A failed stop is reported but does not cancel the turn: the captured second still counts and
  // the speech end goes out.
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  EXPECT_EQ(errors, std::vector<std::string>{"recorderStop"});
  capture(4096);  // the native end goes on capturing
  EXPECT_EQ(sent.size(), 1u) << "no frame after the turn's end";
  EXPECT_FALSE(voice->spectrum().has_value() && voice->state() == State::talking);
}

TEST_F(VoiceInteractorTest, AnInterruptedTurnRecordsUntilReleaseThenEndsSilently) {
  pressAndRecord();
  capture(16000);
  voice->interrupt();
  // An interrupt during recording leaves the state at talking, because the button is still held.
  // Only the release ends the turn.
  EXPECT_EQ(voice->state(), State::talking);
  capture(4096);
  EXPECT_EQ(sent.size(), 1u) << "nothing more of an abandoned turn goes out";
  release();
  ASSERT_TRUE(waitForState(State::idle));
  EXPECT_EQ(recorder.count("stop"), 1);
  // The turn had a full second of audio, yet it ends with no speech end, no player and no error,
  // because it was abandoned.
  EXPECT_EQ(speechEnds, 0);
  EXPECT_TRUE(player.started.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(VoiceInteractorTest, AnInterruptWhileTheTeacherSpeaksStopsThePlayerAtOnce) {
  pressAndRecord();
  capture(16000);
  release();
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  voice->feedResponseAudio(QByteArray(4096, 'x'));
  drainEvents();
  voice->interrupt();
  // The state is idle as soon as interrupt returns, while the player's stop is waited for below.
  EXPECT_EQ(voice->state(), State::idle);
  ASSERT_TRUE(waitUntil([&] { return player.count("stop") == 1; }));
  EXPECT_EQ(player.count("writeDone"), 1) << "the stream is ended without waiting for it";
  // The count is taken before the late audio arrives, so the check below shows that none of it
  // reaches the stopped player.
  const auto writes = player.count("writeData");
  voice->feedResponseAudio(QByteArray(4096, 'y'));
  voice->finishResponse();  // the abandoned reply's end arrives late
  drainEvents();
  EXPECT_EQ(player.count("writeData"), writes);
  EXPECT_EQ(voice->state(), State::idle);
}

TEST_F(VoiceInteractorTest, ALateContinuationOfAnAbandonedTurnNeverTouchesTheNextTurn) {
  // Holding the answer to the player's start leaves the first turn suspended there, so it can
  // resume in the middle of the second turn.
  player.hold("start");
  pressAndRecord();
  capture(16000);
  release();
  ASSERT_TRUE(waitUntil([&] { return player.count("start") == 1; }));
  EXPECT_EQ(voice->state(), State::responding);
  voice->interrupt();
  EXPECT_EQ(voice->state(), State::idle);

  player.replies["start"] = MethodReply::success();
  pressAndRecord();  // the next turn begins while the first player's start is still out
  // These 3000 samples are under a second and stay held, so any loss caused by the first turn's
  // late answer would show in the size checked at the end.
  capture(3000);
  player.release("start");
  drainEvents(6);
  EXPECT_EQ(voice->state(), State::talking);
  EXPECT_EQ(speechEnds, 0) << "the first turn's end is never sent";
  capture(16000, 16000);
  // One frame belongs to each turn. The second holds 3000 + 16000 = 19000 samples, or 38000 bytes.
  EXPECT_EQ(sent.size(), 2u);
  EXPECT_TRUE(sent[1].first) << "the second turn keeps its own held audio";
  EXPECT_EQ(sent[1].pcm.size(), 19000 * 2);
}

TEST_F(VoiceInteractorTest, ALateReplyEndDoesNotEndATurnInProgress) {
  pressAndRecord();
  capture(16000);
  // No reply is playing yet, so this call must leave the recording alone.
  voice->finishResponse();
  drainEvents();
  EXPECT_EQ(voice->state(), State::talking);
  release();
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  voice->finishResponse();
  // The repeated call is ignored, which the single writeDone and stop below confirm.
  voice->finishResponse();
  ASSERT_TRUE(waitForState(State::idle));
  EXPECT_EQ(player.count("writeDone"), 1);
  EXPECT_EQ(player.count("stop"), 1);
}

TEST_F(VoiceInteractorTest, SpectrumFollowsTheMicrophoneAndClearsAtTheEnd) {
  pressAndRecord();
  capture(4096);
  ASSERT_TRUE(voice->spectrum().has_value());
  // A transform of N real samples has N / 2 + 1 distinct bins, counting both the zero and the
  // half-rate bin.
  EXPECT_EQ(voice->spectrum()->size(), VoiceInteractor::kSpectrumSize / 2 + 1);
  // At 4096 samples the turn is too short, so it returns to idle without a reply.
  release();
  ASSERT_TRUE(waitForState(State::idle));
  EXPECT_FALSE(voice->spectrum().has_value());
}

TEST_F(VoiceInteractorTest, DisposeStopsThePlayerAndChangesNothingAfterwards) {
  pressAndRecord();
  capture(16000);
  release();
  ASSERT_TRUE(waitUntil([&] { return speechEnds == 1; }));
  // Counted before dispose, so the check below covers state changes from dispose itself as well as
  // from the later calls.
  const auto changes = states.size();
  voice->dispose();
  ASSERT_TRUE(waitUntil([&] { return player.count("stop") == 1; }));
  voice->finishResponse();
  voice->startTalk();
  voice->interrupt();
  drainEvents();
  EXPECT_EQ(states.size(), changes);
  // Destroying the interactor and draining again gives any answer still on its way the chance to
  // arrive after it is gone.
  voice.reset();
  drainEvents();
}

}  // namespace
}  // namespace solvane::app::testing
