#include "tests/classroom/session_fixture.h"

#include "app/classroom/lesson_messages.h"
#include "app/classroom/websocket_channel.h"
#include "packages/audio_kit/client/audio_player.h"

#include <QTest>

#include <iostream>

namespace solvane::app::testing {
namespace {

using State = VoiceInteractorState;
using audio_kit::client::AudioPlayer;

constexpr qsizetype kFrameBytes = 4096;  // 128 ms of the answer
// What may reach the player beyond its bound: frames the socket had already read when the
// hold came.
constexpr qsizetype kMostBeyondTheBound = IncomingBacklog::kPauseAt + kFrameBytes;

// Frame `index` of the answer: every sample holds the index, so the order of what reached the
// player shows.
QByteArray answerAudio(int index) {
  QByteArray pcm(kFrameBytes, Qt::Uninitialized);
  for (qsizetype at = 0; at < kFrameBytes; at += 2) {
    pcm[at] = static_cast<char>(index & 0xff);
    pcm[at + 1] = static_cast<char>((index >> 8) & 0xff);
  }
  return pcm;
}

// The first whole frame of `pcm` that is not the answer's frame of the same index: where the
// answer stops being itself from its start on; -1 when all are in order.
int firstFrameOutOfOrder(const QByteArray& pcm) {
  for (qsizetype at = 0; at + kFrameBytes <= pcm.size(); at += kFrameBytes) {
    const int index = static_cast<int>(at / kFrameBytes);
    if (QByteArrayView(pcm).sliced(at, kFrameBytes) != answerAudio(index)) return index;
  }
  return -1;
}

class AnswerFloodTest : public SessionFixture {
 protected:
  // A turn of 1.5 s whose end the service leaves unanswered: the voice waits, responding, with
  // its player started.
  void turnAwaitingItsAnswer() {
    chat().setAnswerTurns(false);
    auto& vm = *viewModel;
    vm.voice().startTalk();
    ASSERT_TRUE(waitUntil([&] { return recorder.count("start") == 1; }));
    drainEvents();
    for (int i = 0; i < 12; ++i) recorder.capture(pcmSamples(2048));
    drainEvents();
    vm.voice().endTalk();
    ASSERT_TRUE(waitUntil(
        [&] { return vm.voice().state() == State::responding && turnEndsReceived() == 1; }, 10s));
    ASSERT_EQ(player.started.size(), 1u);
    id = player.started[0];
  }

  qsizetype written() { return player.written[id].size(); }
  // The native end reports everything written so far played.
  void playAllWritten() {
    played = written();
    player.reportProgress(id, static_cast<std::int64_t>(played / 2));
  }
  // Waits (bounded) until the service has stopped sending: its count holds still for a while.
  bool serviceSettles() {
    int before = chat().sentFrameCount();
    for (int round = 0; round < 40; ++round) {
      QTest::qWait(250);
      const int now = chat().sentFrameCount();
      if (now == before) return true;
      before = now;
    }
    return false;
  }

  std::string id;
  qsizetype played = 0;
};

// A service that sends the teacher's answer far faster than it plays has it read only as fast
// as it plays: a few seconds wait for the player, the rest waits in the network, and the answer
// reaches the player whole and in order from its start.
TEST_F(AnswerFloodTest, TheSocketReadsTheAnswerOnlyAsFastAsItPlays) {
  auto& vm = startConnected();
  turnAwaitingItsAnswer();
  constexpr int kFrames = 20000;  // 80 MB: 43 minutes of audio, more than any buffer on the way
  chat().floodAll([](int index) { return encodeMessage(audioMessage(answerAudio(index))); },
                  kFrames);

  // Nothing is played yet: the player fills to its bound, and then the socket reads no more.
  ASSERT_TRUE(waitUntil([&] { return vm.voice().isReplyInputFull(); }, 10s));
  ASSERT_TRUE(serviceSettles());
  const int sentWhileHeld = chat().sentFrameCount();
  EXPECT_LT(sentWhileHeld, kFrames / 2) << "the rest of the answer waits at the service";
  EXPECT_GE(written(), AudioPlayer::kFullAt);
  EXPECT_LE(written(), AudioPlayer::kFullAt + kMostBeyondTheBound);
  std::cout << "[ figures  ] held with " << written() << " bytes at the player, " << sentWhileHeld
            << " frames taken by the network\n";

  // Playing makes room, and reading goes on: far past what the network held, never with more
  // than the bound (and what was on its way) waiting.
  const qsizetype target = (static_cast<qsizetype>(sentWhileHeld) + 600) * kFrameBytes;
  qsizetype mostWaiting = 0;
  while (written() < target) {
    const qsizetype before = written();
    playAllWritten();
    ASSERT_TRUE(waitUntil([&] { return written() > before; }, 10s))
        << "reading resumes once the player has room (" << before << " bytes written)";
    ASSERT_TRUE(waitUntil([&] { return vm.voice().isReplyInputFull(); }, 10s));
    mostWaiting = std::max(mostWaiting, written() - played);
  }
  EXPECT_LE(mostWaiting, AudioPlayer::kFullAt + kMostBeyondTheBound);
  EXPECT_EQ(written() % kFrameBytes, 0);
  EXPECT_EQ(firstFrameOutOfOrder(player.written[id]), -1);

  // The link breaks under way. The app learns of it once it reads again, as soon as the
  // player has room: then the player is stopped and the voice is idle.
  chat().dropAll();
  playAllWritten();
  ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::idle; }, 10s));
  EXPECT_FALSE(vm.voice().isReplyInputFull());
  EXPECT_TRUE(waitUntil([&] { return player.methods().back() == "stop"; }));
}

// An answer of several times the bound plays whole, and its end, sent after all of it, still
// ends the turn.
TEST_F(AnswerFloodTest, AnAnswerLongerThanTheBoundPlaysWholeAndEnds) {
  auto& vm = startConnected();
  turnAwaitingItsAnswer();
  constexpr int kFrames = 400;  // 51 s of audio
  chat().floodAll([](int index) { return encodeMessage(audioMessage(answerAudio(index))); },
                  kFrames);
  chat().sendToAll(encodeMessage(eventMessage(eventPayload(lessonwire::EVENT_KIND_AUDIO_END))));
  while (vm.voice().state() == State::responding && written() < kFrames * kFrameBytes) {
    const qsizetype before = written();
    ASSERT_TRUE(waitUntil(
        [&] { return vm.voice().isReplyInputFull() || written() == kFrames * kFrameBytes; }, 10s))
        << before;
    playAllWritten();
    drainEvents();
  }
  ASSERT_TRUE(waitUntil([&] { return vm.voice().state() == State::idle; }, 10s));
  EXPECT_EQ(written(), kFrames * kFrameBytes);
  EXPECT_EQ(firstFrameOutOfOrder(player.written[id]), -1);
  EXPECT_EQ(player.methods().back(), "stop");
  EXPECT_TRUE(actions.empty());
}

}  // namespace
}  // namespace solvane::app::testing
