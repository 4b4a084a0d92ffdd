/*
 * Checks the client side of the audio channels, the player, the recorder and the session, against
 * fake native ends that record each call and can hold back or fail an answer. Client and fake
 * share one messenger: calls go out as method calls, and playback progress or captured audio comes
 * back the same way and is handled while events are drained. The player tests follow a stream
 * through start, writes, writeDone and stop, using progress reports to release the audio slices
 * already heard. Tests that must act while a call is pending start it with keep(), and the others
 * use runToEnd(). Positions count frames while buffers count bytes, two bytes to a frame.
 */
#include "packages/audio_kit/client/audio_channels.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/audio_kit/client/audio_kit_exception.h"
#include "tests/support/fake_audio_native.h"
#include "tests/support/wait.h"
#include "toolkit/core/work_in_flight.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <list>
#include <optional>

namespace solvane::audio_kit::client {
namespace {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;
using ::solvane::testing::drainEvents;
using ::solvane::testing::FakeNative;
using ::solvane::testing::FakeRecorderNative;
using ::solvane::testing::waitUntil;

// Awaits `task` and keeps its result, so a test can drive the other end meanwhile.
QCoro::Task<> keep(QCoro::Task<VoidResult> task, std::optional<VoidResult>* out) {
  *out = co_await std::move(task);
}

// Runs the event loop until the task has finished and returns its result. The optional is empty if
// the wait runs out, which is also recorded as a test failure.
std::optional<VoidResult> runToEnd(QCoro::Task<VoidResult> task) {
  std::optional<VoidResult> out;
  keep(std::move(task), &out);
  EXPECT_TRUE(waitUntil([&] { return out.has_value(); }));
  return out;
}

// Members are destroyed in reverse order, so the subscription ends before `played`, which its
// callback fills, and the client goes before the fake and the messenger it talks through.
class AudioPlayerClientTest : public ::testing::Test {
 protected:
  // The native player reports how far it has played; the report is handled before this returns.
  void progress(const std::string& id, std::int64_t position) {
    native.reportProgress(id, position);
    drainEvents();
  }

  // Slices gather in the fixture's `played`, while the returned vector is empty. Call it before
  // the first progress report, so that no slice is missed.
  std::vector<QByteArray> collectPlayed(AudioPlayer& p) {
    subscription = p.playedAudio().subscribe([this](const QByteArray& s) { played.push_back(s); });
    return {};
  }

  channels::ChannelMessenger messenger;
  FakeNative native{messenger, kPlayerChannel};
  AudioKitClient client{messenger};
  std::vector<QByteArray> played;
  EventStream<QByteArray>::Subscription subscription;
};

// Makes bytes that show where they came from. The pattern repeats every 251 bytes, which does not
// divide the usual chunk sizes, so a slice shifted by 4096 bytes is off by 80 and fails to
// compare. `start` continues an earlier ramp: ramp(50, 100) equals ramp(150).mid(100).
QByteArray ramp(qsizetype n, int start = 0) {
  QByteArray out(n, Qt::Uninitialized);
  for (qsizetype i = 0; i < n; ++i) out[i] = static_cast<char>((start + i) % 251);
  return out;
}

TEST_F(AudioPlayerClientTest, StartSendsTheStreamSettingsAndOnlyOnce) {
  auto player = client.newPlayer();
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  EXPECT_EQ(player->state(), AudioPlayerState::started);
  ASSERT_EQ(native.calls.size(), 1u);
  // The whole argument map is compared, so a setting added, dropped or changed on the client side
  // must be changed here too.
  EXPECT_EQ(native.calls[0].arguments,
            ChannelValue(ChannelMap{{"id", player->id()},
                                    {"sampleFormat", 1},
                                    {"sampleRate", 16000},
                                    {"channelCount", 1},
                                    {"channelLayout", 1},
                                    {"bufferSize", 4096},
                                    {"androidAudioAttributes", ChannelMap{{"usage", 1}}},
                                    {"ohosAudioStreamUsage", 1},
                                    {"ohosAudioVolumeMode", 0},
                                    {"ohosAudioPrivacyType", 0}}));
  // The id has the length of a UUID in text form, 32 digits and 4 hyphens.
  EXPECT_EQ(player->id().size(), 36u);
  const auto again = runToEnd(player->start());
  ASSERT_TRUE(again->isError());
  EXPECT_EQ(again->error()->toString(),
            "AudioKitException(INVALID_STATE): AudioPlayer is already started or stopped");
}

// An idle player has no native counterpart yet, so stop() succeeds without a call.
TEST_F(AudioPlayerClientTest, StoppingANeverStartedPlayerSendsNothing) {
  auto player = client.newPlayer();
  EXPECT_TRUE(runToEnd(player->stop())->isOk());
  EXPECT_TRUE(native.calls.empty());
}

// The native error's code and message must come through unchanged. The player falls back to idle,
// and once the scripted error is removed the same object can be started again.
TEST_F(AudioPlayerClientTest, StartErrorBecomesAudioKitExceptionAndAllowsANewStart) {
  native.replies["start"] = MethodReply::error("NATIVE_ERROR", "No audio output device");
  auto player = client.newPlayer();
  const auto result = runToEnd(player->start());
  ASSERT_TRUE(result->isError());
  const auto error = result->errorAs<AudioKitException>();
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->code(), "NATIVE_ERROR");
  EXPECT_EQ(error->message(), "No audio output device");
  EXPECT_EQ(player->state(), AudioPlayerState::idle);
  native.replies.erase("start");
  EXPECT_TRUE(runToEnd(player->start())->isOk());
}

// A "not implemented" answer is kept apart from a native failure: the caller sees
// MissingPluginException and not AudioKitException.
TEST_F(AudioPlayerClientTest, MissingNativeEndIsAMissingPluginError) {
  native.replies["start"] = MethodReply::notImplemented();
  auto player = client.newPlayer();
  const auto result = runToEnd(player->start());
  ASSERT_TRUE(result->isError());
  EXPECT_NE(result->errorAs<MissingPluginException>(), nullptr) << result->toString();
}

TEST_F(AudioPlayerClientTest, DrainWaitsForTheLastFrameBeforeStopping) {
  auto player = client.newPlayer();
  collectPlayed(*player);
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  // 10000 bytes make 5000 frames, so the report of frame 5000 below is the one that ends the
  // drain.
  const QByteArray audio = ramp(10000);
  player->addInput(audio.left(4000));
  player->addInput(audio.mid(4000));
  drainEvents();
  std::optional<VoidResult> stopped;
  keep(player->stop(), &stopped);
  // writeDone tells the native end that no more audio follows. It goes out before the wait for
  // playback begins, so seeing it means the drain is under way.
  ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; }));
  EXPECT_EQ(native.methods(),
            (std::vector<std::string>{"start", "writeData", "writeData", "writeDone"}));
  progress(player->id(), 2048);
  progress(player->id(), 4096);
  drainEvents();
  EXPECT_EQ(native.methods().back(), "writeDone") << "no stop before the last frame";
  EXPECT_FALSE(stopped);
  progress(player->id(), 5000);
  ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }));
  EXPECT_TRUE(stopped->isOk());
  EXPECT_EQ(native.methods().back(), "stop");
  EXPECT_EQ(native.calls.back().arguments, ChannelValue(ChannelMap{{"id", player->id()}}));
  EXPECT_EQ(player->state(), AudioPlayerState::idle);
  // The three reports cut the stream at bytes 4096, 8192 and 10000. Joined together, the slices
  // must give back the input without a gap or an overlap, the last one being only 1808 bytes long.
  ASSERT_TRUE(waitUntil([&] { return played.size() == 3; }));
  EXPECT_EQ(played[0] + played[1] + played[2], audio);
  EXPECT_EQ(played[1], audio.mid(4096, 4096));
}

TEST_F(AudioPlayerClientTest, DrainGivesUpAfterItsDeadlineWhenReportsStop) {
  // The second argument is the slack a drain allows on top of the playing time of what is left,
  // shortened here to keep the test quick.
  AudioKitClient impatient(messenger, std::chrono::milliseconds(50));
  auto player = impatient.newPlayer();
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(3200));  // 0.1 s, never reported
  std::optional<VoidResult> stopped;
  keep(player->stop(), &stopped);
  ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; }));
  const auto waitingSince = std::chrono::steady_clock::now();
  ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }, std::chrono::seconds(5)));
  // 3200 bytes are 1600 frames, or 100 ms at 16000 frames a second, which with 50 ms of slack
  // makes 150 ms. The check asks for 140 because the clock is read only after writeDone was seen,
  // a little after the wait began.
  EXPECT_GE(std::chrono::steady_clock::now() - waitingSince, std::chrono::milliseconds(140))
      << "the rest's playing time (100 ms) and the slack (50 ms) are waited for";
  EXPECT_EQ(native.methods().back(), "stop");
}

TEST_F(AudioPlayerClientTest, DrainEndsWhenThePlayerIsDestroyedWhileWaiting) {
  auto player = client.newPlayer();
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(3200));
  std::optional<VoidResult> stopped;
  keep(player->stop(), &stopped);
  ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; }));
  drainEvents();
  ASSERT_FALSE(stopped) << "still waiting for the rest to play";
  // Copied now, because the player is gone by the time the stop call's arguments are compared.
  const std::string id = player->id();
  player.reset();
  // Destroying the player has to wake the coroutine waiting inside stop(). The awaited result is a
  // success, not an error.
  ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }))
      << "a stop awaited by someone must end when its player goes away";
  EXPECT_TRUE(stopped->isOk());
  ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "stop"; }))
      << "the native player is stopped instead of playing out what it holds";
  EXPECT_EQ(native.calls.back().arguments, ChannelValue(ChannelMap{{"id", id}}));
}

// Closing the lesson mid-answer: the stop that cuts the answer off ends the drain that the
// answer's end began, at once rather than at the drain's deadline, and nothing is left running.
TEST_F(AudioPlayerClientTest, AStopWithoutDrainingEndsARunningDrainAtOnce) {
  const int workBefore = WorkInFlight::count();
  // With 30 seconds of slack, the drain cannot end by its deadline within the 5 seconds allowed
  // below, so only the second stop can have ended it.
  AudioKitClient patient(messenger, std::chrono::seconds(30));
  auto player = patient.newPlayer();
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(3200));  // never reported played
  std::optional<VoidResult> drained;
  keep(player->stop(true), &drained);
  ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; }));
  drainEvents();
  ASSERT_FALSE(drained) << "still waiting for the rest to play";
  EXPECT_GT(WorkInFlight::count(), workBefore)
      << "a draining player is work that quitting waits for";

  std::optional<VoidResult> cut;
  keep(player->stop(false), &cut);
  // Both callers get an answer, yet the native end sees a single writeDone and a single stop: the
  // second stop joins the one in progress and does not send its own pair.
  ASSERT_TRUE(
      waitUntil([&] { return drained.has_value() && cut.has_value(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(drained->isOk());
  EXPECT_TRUE(cut->isOk());
  EXPECT_EQ(native.methods(),
            (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
  EXPECT_EQ(player->state(), AudioPlayerState::idle);
  // The count must return to where it began, or quitting would go on waiting for a player that has
  // finished.
  EXPECT_EQ(WorkInFlight::count(), workBefore);
}

// A player dropped in any state but idle stops its native player exactly once.
TEST_F(AudioPlayerClientTest, DroppedPlayerStopsItsNativePlayerOnce) {
  struct Case {
    const char* name;
    std::function<void(AudioPlayer&)> bringUp;
    std::vector<std::string> expected;
  };
  // keep() stores a pointer to its element until the call ends. A list leaves earlier elements in
  // place as it grows, where a vector could move them. It is declared outside the loop so it
  // outlives each player.
  std::list<std::optional<VoidResult>> outcomes;  // of calls still running when a player goes
  const std::vector<Case> cases = {
      {"never started", [](AudioPlayer&) {}, {}},
      {"started",
       [](AudioPlayer& p) {
         runToEnd(p.start());
         p.addInput(ramp(100));
       },
       {"start", "writeData", "stop"}},
      {"starting",
       [&](AudioPlayer& p) {
         native.hold("start");
         keep(p.start(), &outcomes.emplace_back());
         ASSERT_TRUE(waitUntil([&] { return native.holding("start"); }));
       },
       {"start", "stop"}},
      {"stopped",
       [](AudioPlayer& p) {
         runToEnd(p.start());
         runToEnd(p.stop(false));
       },
       {"start", "writeDone", "stop"}},
      {"waiting for the stop's answer",
       [&](AudioPlayer& p) {
         runToEnd(p.start());
         native.hold("stop");
         keep(p.stop(false), &outcomes.emplace_back());
         ASSERT_TRUE(waitUntil([&] { return native.holding("stop"); }));
       },
       {"start", "writeDone", "stop"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fake is shared by all the cases, so the earlier calls are cleared for each case's list
    // to start empty.
    native.calls.clear();
    auto player = client.newPlayer();
    c.bringUp(*player);
    // Dropped while "start" or "stop" may still be held. The events are drained first and the
    // answers released afterwards, so the late answer meets a player that no longer exists and
    // must cause no second stop.
    player.reset();
    drainEvents();
    native.release("start");
    native.release("stop");
    drainEvents();
    EXPECT_EQ(native.methods(), c.expected);
  }
}

// A failing writeDone does not cut the stop short: the native stop is still sent, and the first
// error is what the caller gets. Destroying the player afterwards adds no call, so the list stays
// at four.
TEST_F(AudioPlayerClientTest, NativePlayerThatEndedIsStillStoppedAndItsErrorReturned) {
  native.replies["writeDone"] = MethodReply::error("NATIVE_ERROR", "The audio device went away");
  auto player = client.newPlayer();
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(100));
  const auto stopped = runToEnd(player->stop());
  ASSERT_TRUE(stopped && stopped->isError());
  EXPECT_NE(stopped->error()->toString().find("The audio device went away"), std::string::npos);
  drainEvents();
  EXPECT_EQ(native.methods(),
            (std::vector<std::string>{"start", "writeData", "writeDone", "stop"}));
  EXPECT_EQ(player->state(), AudioPlayerState::idle);
  player.reset();
  drainEvents();
  EXPECT_EQ(native.methods().size(), 4u) << "stopped once";
}

// 4097 bytes hold 2048 whole frames and one byte over. The native end can report no more than
// frame 2048, which covers 4096 bytes; if the drain waited for byte 4097, it would last until its
// deadline.
TEST_F(AudioPlayerClientTest, OddTrailingByteDoesNotHoldTheDrain) {
  auto player = client.newPlayer();
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(4097));
  std::optional<VoidResult> stopped;
  keep(player->stop(), &stopped);
  ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; }));
  progress(player->id(), 2048);
  ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }, std::chrono::seconds(1)));
}

// Audio may be written before the native player exists. It is held back until the start is
// answered and then sent as the same two chunks in the same order, and written() counts all 150
// bytes from the beginning.
TEST_F(AudioPlayerClientTest, ChunksWrittenWhileStartingAreSentOnceStarted) {
  native.hold("start");
  auto player = client.newPlayer();
  std::optional<VoidResult> started;
  keep(player->start(), &started);
  player->addInput(ramp(100));  // before the start even reached the native end
  ASSERT_TRUE(waitUntil([&] { return native.holding("start"); }));
  player->addInput(ramp(50, 100));
  drainEvents();
  // The start is still unanswered, so neither chunk may have gone out yet.
  EXPECT_EQ(native.methods(), (std::vector<std::string>{"start"}));
  native.release("start");
  ASSERT_TRUE(waitUntil([&] { return native.calls.size() == 3; }));
  EXPECT_EQ(native.calls[1].arguments.map()->find("data")->toQByteArray(), ramp(100));
  EXPECT_EQ(native.calls[2].arguments.map()->find("data")->toQByteArray(), ramp(50, 100));
  EXPECT_EQ(player->written(), 150);
}

// Stops asked for while the native start is still unanswered are carried out once it answers.
struct StopWhileStartingRow {
  const char* name;
  bool audioWhileStarting;  // 100 bytes are written before the start is answered
  std::vector<bool> stops;  // the stops asked for meanwhile, each draining or not
  // A draining stop lets the held audio play out: the native player is stopped only once it
  // reports everything played.
  bool stopWaitsForPlayback;
  // All the calls the native end must have seen by the time start() completes, in order.
  std::vector<std::string> expected;
};

// Found by GoogleTest through argument-dependent lookup, so a failing row is printed by its name
// and not as raw bytes.
void PrintTo(const StopWhileStartingRow& row, std::ostream* out) { *out << row.name; }

class AudioPlayerStopWhileStarting : public AudioPlayerClientTest,
                                     public ::testing::WithParamInterface<StopWhileStartingRow> {};

TEST_P(AudioPlayerStopWhileStarting, IsCarriedOutWhenTheStartCompletes) {
  const auto& row = GetParam();
  native.hold("start");
  auto player = client.newPlayer();
  std::optional<VoidResult> started;
  keep(player->start(), &started);
  ASSERT_TRUE(waitUntil([&] { return native.holding("start"); }));
  if (row.audioWhileStarting) player->addInput(ramp(100));
  // Each stop completes with success although the start is still unanswered. It only leaves a
  // request behind, which the start carries out later, so awaiting it here does not hang.
  for (const bool drain : row.stops) EXPECT_TRUE(runToEnd(player->stop(drain))->isOk());
  native.release("start");
  if (row.stopWaitsForPlayback) {
    ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; }));
    drainEvents();
    EXPECT_EQ(native.methods(), (std::vector<std::string>{"start", "writeData", "writeDone"}))
        << "the native player is not stopped before the held audio has played";
    // The 100 bytes written are 50 frames, so this single report covers everything and lets the
    // native stop go out.
    progress(player->id(), 50);
  }
  // start() returns only after the postponed stop has been carried out, so the list of calls is
  // already complete here and the state is idle again.
  ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
  EXPECT_EQ(native.methods(), row.expected);
  EXPECT_EQ(player->state(), AudioPlayerState::idle);
}

// The last two rows expect the same calls and differ in the waiting: one needs the progress report
// before "stop", while in the other the later stop without draining wins and no report is sent.
// The held audio goes to the native end in both.
INSTANTIATE_TEST_SUITE_P(
    Table, AudioPlayerStopWhileStarting,
    ::testing::Values(
        StopWhileStartingRow{
            "stopWithNothingWritten", false, {true}, false, {"start", "writeDone", "stop"}},
        StopWhileStartingRow{"drainingStopLetsTheHeldAudioPlayOut",
                             true,
                             {true},
                             true,
                             {"start", "writeData", "writeDone", "stop"}},
        StopWhileStartingRow{"stopWithoutDrainingWinsOverADrainingOne",
                             true,
                             {true, false},
                             false,
                             {"start", "writeData", "writeDone", "stop"}}),
    [](const auto& row) { return std::string(row.param.name); });

// Reports are dropped when the player is idle, when they carry another player's id, or when the
// position goes back. One beyond the written audio is accepted as a position, but its slice is cut
// at the end: after frame 40 (byte 80) of 100 bytes, only the last 20 are left.
TEST_F(AudioPlayerClientTest, ProgressReportsAreCheckedBeforeUse) {
  auto player = client.newPlayer();
  collectPlayed(*player);
  progress(player->id(), 10);
  EXPECT_EQ(player->framePosition(), 0) << "ignored while idle";
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(100));
  progress("someone-else", 10);
  EXPECT_EQ(player->framePosition(), 0);
  progress(player->id(), 40);
  progress(player->id(), 20);
  EXPECT_EQ(player->framePosition(), 40) << "a position going backwards is ignored";
  progress(player->id(), 1000000);
  EXPECT_EQ(player->framePosition(), 1000000);
  ASSERT_TRUE(waitUntil([&] { return played.size() == 2; }));
  EXPECT_EQ(played[1], ramp(100).mid(80)) << "the slice ends at what was written";

  std::optional<MethodReply> reply;
  // The position is sent as text and not as a number. It has to be answered with an error, not
  // read as 5.
  native.channel.invokeMethod("onFrameProgress",
                              ChannelMap{{"id", player->id()}, {"framePosition", "5"}},
                              [&](const MethodReply& r) { reply = r; });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_TRUE(reply->isError());
  // Cleared so that the next wait ends on the new answer and not on the one already received.
  reply.reset();
  native.channel.invokeMethod("somethingElse", {}, [&](const MethodReply& r) { reply = r; });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->errorMessage(),
            "Unsupported operation: Unknown method somethingElse called on AudioPlayer");
}

// Doubling the largest 64-bit position to get bytes would overflow, so the position has to be
// limited to what was written before it is used as a length. The first slice is 10 frames, or 20
// bytes, and the second is the remaining 80.
TEST_F(AudioPlayerClientTest, PositionsFarBeyondTheStreamEndTheSliceAtWhatWasWritten) {
  auto player = client.newPlayer();
  collectPlayed(*player);
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  player->addInput(ramp(100));
  progress(player->id(), 10);
  progress(player->id(), std::numeric_limits<std::int64_t>::max());
  ASSERT_TRUE(waitUntil([&] { return played.size() == 2; }));
  EXPECT_EQ(played[0], ramp(100).left(20));
  EXPECT_EQ(played[1], ramp(100).mid(20));
  std::optional<VoidResult> stopped;
  keep(player->stop(), &stopped);
  // No further report is needed: the huge position already covers the written audio, so the drain
  // finds nothing left to wait for.
  ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); }));
  EXPECT_EQ(native.methods().back(), "stop") << "everything written counts as played";
}

// A million bytes are 500000 frames. Frame 490000 stands at byte 980000, which leaves 20000
// unplayed, and the next two reports release 10000 bytes each.
TEST_F(AudioPlayerClientTest, ALongReplyKeepsOnlyWhatIsUnplayedAndSlicesInOrder) {
  auto player = client.newPlayer();
  collectPlayed(*player);
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  const QByteArray audio = ramp(1000000);
  for (qsizetype at = 0; at < audio.size(); at += 4096) player->addInput(audio.mid(at, 4096));
  EXPECT_EQ(player->unplayedBytes(), 1000000);
  progress(player->id(), 490000);
  EXPECT_EQ(player->unplayedBytes(), 20000);
  // Bounds the memory held and not just the byte count. A buffer that only moved a read position
  // would still hold the 980000 bytes already played.
  EXPECT_LE(player->keptCapacity(), 2 * AudioPlayer::kFullAt) << "what was played is let go";
  progress(player->id(), 495000);
  progress(player->id(), 500000);
  ASSERT_TRUE(waitUntil([&] { return played.size() == 3; }));
  EXPECT_EQ(played[0], audio.left(980000));
  EXPECT_EQ(played[1], audio.mid(980000, 10000));
  EXPECT_EQ(played[2], audio.mid(990000));
  EXPECT_EQ(player->unplayedBytes(), 0);
  // One chunk bigger than everything before is taken whole.
  auto big = client.newPlayer();
  // The player is not started, and the chunk is still kept whole: the fullness limit is advice to
  // the writer and does not cut or refuse data.
  big->addInput(ramp(5000000));
  EXPECT_EQ(big->unplayedBytes(), 5000000);
}

// The player asks its writer to hold back once a few seconds wait to be played, and lets it go
// on once playing has made room; a writer that goes on meanwhile still loses nothing.
TEST_F(AudioPlayerClientTest, FullnessFollowsTheAudioWaitingToBePlayed) {
  auto player = client.newPlayer();
  collectPlayed(*player);
  std::vector<bool> changes;
  QObject::connect(player.get(), &AudioPlayer::fullChanged,
                   [&](bool full) { changes.push_back(full); });
  ASSERT_TRUE(runToEnd(player->start())->isOk());
  const qsizetype step = 4096;
  qsizetype written = 0;
  // Stops one chunk short of the limit. The next chunk brings the unplayed audio to kFullAt or
  // beyond, and reaching it exactly already counts as full.
  while (written + step < AudioPlayer::kFullAt) {
    player->addInput(ramp(step, static_cast<int>(written)));
    written += step;
  }
  EXPECT_FALSE(player->isFull());
  player->addInput(ramp(step, static_cast<int>(written)));
  written += step;
  EXPECT_TRUE(player->isFull());
  player->addInput(ramp(step, static_cast<int>(written)));  // already on its way: taken
  written += step;
  EXPECT_EQ(player->written(), written);

  // Played down to just kRoomBelow: still full; one frame more makes room.
  const auto framesAt = [&](qsizetype unplayed) { return (written - unplayed) / 2; };
  progress(player->id(), framesAt(AudioPlayer::kRoomBelow));
  EXPECT_TRUE(player->isFull());
  // Two bytes are one frame, the smallest step a report can make below the mark. The gap between
  // kFullAt and kRoomBelow keeps the signal from flipping with each chunk.
  progress(player->id(), framesAt(AudioPlayer::kRoomBelow - 2));
  EXPECT_FALSE(player->isFull());
  // One signal for each change: the chunk taken while already full did not send a second `true`.
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));

  // The slices cover the stream from its start, in order.
  QByteArray heard;
  drainEvents();
  for (const QByteArray& slice : played) heard += slice;
  QByteArray sent;
  for (qsizetype at = 0; at < written; at += step) sent += ramp(step, static_cast<int>(at));
  EXPECT_EQ(heard, sent.left(heard.size()));
  // Everything up to the last report has been heard. That report left kRoomBelow - 2 bytes
  // unplayed, which is where the + 2 comes from.
  EXPECT_EQ(heard.size(), written - AudioPlayer::kRoomBelow + 2);
}

// Both ways of stopping must give the buffer back, as the capacity of 0 shows, and not merely mark
// it empty. The full flag has to drop too, or a writer waiting for room would wait on a player
// that has stopped.
TEST_F(AudioPlayerClientTest, AStoppedPlayerKeepsNothingOfTheStream) {
  struct Case {
    const char* name;
    bool drain;
  };
  for (const Case c : {Case{"draining", true}, Case{"cut off", false}}) {
    native.calls.clear();
    auto player = client.newPlayer();
    ASSERT_TRUE(runToEnd(player->start())->isOk());
    player->addInput(ramp(AudioPlayer::kFullAt + 4096));
    ASSERT_TRUE(player->isFull()) << c.name;
    std::optional<VoidResult> stopped;
    keep(player->stop(c.drain), &stopped);
    if (c.drain) {
      ASSERT_TRUE(waitUntil([&] { return native.methods().back() == "writeDone"; })) << c.name;
      // Half the byte count is the position of the last frame, so the drain ends on this report.
      // The case that is cut off needs none.
      progress(player->id(), (AudioPlayer::kFullAt + 4096) / 2);
    }
    ASSERT_TRUE(waitUntil([&] { return stopped.has_value(); })) << c.name;
    EXPECT_EQ(player->keptCapacity(), 0) << c.name;
    EXPECT_EQ(player->unplayedBytes(), 0) << c.name;
    EXPECT_FALSE(player->isFull()) << c.name;
  }
}

// A writer is never held back for ever: not by a native player that reports nothing (a stalled
// device), nor by one that has ended (its writes fail).
TEST_F(AudioPlayerClientTest, ANativeEndThatCannotPlayStopsHoldingTheWriterBack) {
  {
    auto player = client.newPlayer();
    // Shortened so the test need not sit out the normal time without progress.
    player->setStallTimeout(std::chrono::milliseconds(50));
    ASSERT_TRUE(runToEnd(player->start())->isOk());
    player->addInput(ramp(AudioPlayer::kFullAt));
    ASSERT_TRUE(player->isFull());
    ASSERT_TRUE(waitUntil([&] { return !player->isFull(); }, std::chrono::seconds(5)));
    player->addInput(ramp(4096));
    EXPECT_FALSE(player->isFull()) << "stalled: more audio does not hold back again";
    // 100 frames free 200 bytes. Of kFullAt + 4096 bytes written, kFullAt + 3896 are still
    // unplayed, so the player is full again as soon as the native end proves to be alive.
    progress(player->id(), 100);
    EXPECT_TRUE(player->isFull()) << "progress again: the bound is back";
  }
  {
    // The error answers each write, unlike the stall above where writes succeed and only the
    // reports are missing. A failed write also ends the holding back.
    native.replies["writeData"] = MethodReply::error("NATIVE_ERROR", "The audio device went away");
    auto player = client.newPlayer();
    ASSERT_TRUE(runToEnd(player->start())->isOk());
    player->addInput(ramp(AudioPlayer::kFullAt));
    ASSERT_TRUE(waitUntil([&] { return !player->isFull(); }));
  }
}

// Both players listen on the same channel. Destroying the older one must not remove the handler
// that the newer one has since put there, or the report sent next would be lost.
TEST_F(AudioPlayerClientTest, OnlyTheNewestPlayerReceivesReportsAndOldOnesLeaveItAlone) {
  auto older = client.newPlayer();
  auto newer = client.newPlayer();
  ASSERT_TRUE(runToEnd(newer->start())->isOk());
  newer->addInput(ramp(100));
  older.reset();
  progress(newer->id(), 10);
  EXPECT_EQ(newer->framePosition(), 10);
}

// Uses the client's own recorder, which recorder() returns by reference, so state and subscription
// carry over between the calls of a test. The subscription is declared last and ends before
// `captured`, which its callback fills.
class AudioRecorderClientTest : public ::testing::Test {
 protected:
  AudioRecorderClientTest() {
    subscription = client.recorder().audio().subscribe(
        [this](const QByteArray& chunk) { captured.push_back(chunk); });
  }
  void capture(const QByteArray& data) {
    native.capture(data);
    drainEvents();
  }

  channels::ChannelMessenger messenger;
  FakeRecorderNative native{messenger};
  AudioKitClient client{messenger};
  std::vector<QByteArray> captured;
  EventStream<QByteArray>::Subscription subscription;
};

// Audio counts only between the answered start and the stop. "early" arrives while the start is
// still held and "late" after the stop, and neither may reach the subscriber.
TEST_F(AudioRecorderClientTest, StartsWithTheCaptureSettingsAndDeliversOnlyWhileStarted) {
  AudioRecorder& recorder = client.recorder();
  native.hold("start");
  std::optional<VoidResult> started;
  keep(recorder.start(), &started);
  ASSERT_TRUE(waitUntil([&] { return native.holding("start"); }));
  EXPECT_EQ(native.calls[0].arguments, ChannelValue(ChannelMap{{"sampleFormat", 1},
                                                               {"sampleRate", 16000},
                                                               {"channelCount", 1},
                                                               {"channelLayout", 1},
                                                               {"bufferSize", 2048},
                                                               {"darwinGain", nullptr},
                                                               {"androidAudioSource", 0},
                                                               {"androidIsPrivacySensitive", false},
                                                               {"ohosCapturerSource", 0},
                                                               {"ohosMuteWhenInterrupted", true}}));
  capture("early");
  native.release("start");
  ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
  capture("one");
  capture("two");
  EXPECT_TRUE(runToEnd(recorder.stop())->isOk());
  capture("late");
  drainEvents();
  EXPECT_EQ(captured, (std::vector<QByteArray>{"one", "two"}));
  EXPECT_EQ(native.methods(), (std::vector<std::string>{"start", "stop"}));
  // The stop carries no arguments, unlike the player's, which names the player by its id.
  EXPECT_TRUE(native.calls[1].arguments.isNull());
}

TEST_F(AudioRecorderClientTest, SecondStartIsInvalidState) {
  ASSERT_TRUE(runToEnd(client.recorder().start())->isOk());
  const auto again = runToEnd(client.recorder().start());
  ASSERT_TRUE(again->isError());
  EXPECT_EQ(again->error()->toString(),
            "AudioKitException(INVALID_STATE): AudioRecorder is already started or starting");
}

// A stop during the start succeeds at once without a native call, since the microphone is not open
// yet. When the start is answered, "stop" follows before start() completes, so the capture does
// not stay open.
TEST_F(AudioRecorderClientTest, StopWhileStartingClosesTheMicrophoneAfterTheStart) {
  native.hold("start");
  std::optional<VoidResult> started;
  keep(client.recorder().start(), &started);
  ASSERT_TRUE(waitUntil([&] { return native.holding("start"); }));
  EXPECT_TRUE(runToEnd(client.recorder().stop())->isOk());
  EXPECT_EQ(native.methods(), (std::vector<std::string>{"start"}));
  native.release("start");
  ASSERT_TRUE(waitUntil([&] { return started.has_value(); }));
  EXPECT_TRUE(started->isOk());
  EXPECT_EQ(native.methods(), (std::vector<std::string>{"start", "stop"}));
  EXPECT_EQ(client.recorder().state(), AudioRecorderState::idle);
}

// The recorder must come back to idle after a failed start, because start() refuses in the started
// and starting states.
TEST_F(AudioRecorderClientTest, StartErrorReturnsToIdle) {
  native.replies["start"] = MethodReply::error("NATIVE_ERROR", "No audio input device");
  const auto result = runToEnd(client.recorder().start());
  ASSERT_TRUE(result->isError());
  EXPECT_EQ(result->error()->toString(), "AudioKitException(NATIVE_ERROR): No audio input device");
  EXPECT_EQ(client.recorder().state(), AudioRecorderState::idle);
}

// Captured data must be bytes. Text is answered with an error and nothing is passed on to the
// subscriber, and an unknown method is named in the error text.
TEST_F(AudioRecorderClientTest, MalformedCapturesAreRefused) {
  ASSERT_TRUE(runToEnd(client.recorder().start())->isOk());
  std::optional<MethodReply> reply;
  native.channel.invokeMethod("onDataCaptured", ChannelMap{{"data", "text"}},
                              [&](const MethodReply& r) { reply = r; });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_TRUE(reply->isError());
  EXPECT_TRUE(captured.empty());
  reply.reset();
  native.channel.invokeMethod("onOther", {}, [&](const MethodReply& r) { reply = r; });
  ASSERT_TRUE(waitUntil([&] { return reply.has_value(); }));
  EXPECT_EQ(reply->errorMessage(), "Method onOther not implemented in AudioRecorder");
}

// The session works with no messenger at all, so its calls have nothing to wait for. The
// configuration survives activate() and deactivate().
TEST(AudioSessionTest, CompletesAtOnceAndKeepsTheConfiguration) {
  AudioSession session;
  EXPECT_TRUE(runToEnd(session.configure(AudioSessionConfiguration::voiceChat()))->isOk());
  EXPECT_TRUE(runToEnd(session.activate())->isOk());
  EXPECT_TRUE(runToEnd(session.deactivate())->isOk());
  ASSERT_TRUE(session.configuration());
  EXPECT_EQ(*session.configuration(), AudioSessionConfiguration::voiceChat());
  const std::string text = session.configuration()->toString();
  // Searching backwards from position 0 can only match at the very beginning, so a result of 0
  // means the text starts with these lines.
  EXPECT_EQ(text.rfind("AudioSessionConfiguration(\n  avAudioSessionCategory: "
                       "AVAudioSessionCategory.playAndRecord,\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("  ohosAudioSessionStrategy: {concurrencyMode: "
                      "OhosAudioConcurrencyMode.pauseOthers},\n"),
            std::string::npos);
  EXPECT_EQ(text.back(), ')');
}

// A missing message is printed as the word "null", so the text keeps its form of code, colon and
// message.
TEST(AudioKitExceptionTest, TextForm) {
  EXPECT_EQ(AudioKitException("X", "y").toString(), "AudioKitException(X): y");
  EXPECT_EQ(AudioKitException("X", std::nullopt).toString(), "AudioKitException(X): null");
}

}  // namespace
}  // namespace solvane::audio_kit::client
