/*
 * Checks the events a chat connection reports, the stream that carries them to a listener and the
 * sink that takes outgoing messages. The stream hands events over from the event loop, so its
 * tests first add events and then let the loop run with waitUntil() or drainEvents() before they
 * look at what was heard. The sink, in contrast, calls its hooks without the loop having to run.
 */
#include "app/classroom/chat_event.h"
#include "app/classroom/chat_connection.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using State = ChatConnectionState;

// A close code or reason that was not given prints as null, so it cannot be mistaken for a code of
// 0 or an empty reason.
TEST(ChatEvent, TextForms) {
  EXPECT_EQ(ChatEvent::connectionState(State::closed, 4001, QStringLiteral("finished")).toString(),
            "ChatEvent.connectionState(state: ChatConnectionState.closed, closeCode: 4001, "
            "closeReason: finished)");
  EXPECT_EQ(ChatEvent::connectionState(State::reconnecting).toString(),
            "ChatEvent.connectionState(state: ChatConnectionState.reconnecting, closeCode: null, "
            "closeReason: null)");
  EXPECT_EQ(ChatEvent::message(audioEndMessage()).toString(),
            "ChatEvent.message(message: Message(event: EventPayload(kind: EVENT_KIND_AUDIO_END)))");
}

// Other tests compare whole event lists, which relies on payload bytes, close codes and the kind
// of event all counting.
TEST(ChatEvent, EqualityIsByValue) {
  EXPECT_EQ(ChatEvent::message(audioMessage("ab")), ChatEvent::message(audioMessage("ab")));
  EXPECT_NE(ChatEvent::message(audioMessage("ab")), ChatEvent::message(audioMessage("ac")));
  EXPECT_NE(ChatEvent::connectionState(State::closed, 4001),
            ChatEvent::connectionState(State::closed, 4002));
  EXPECT_NE(ChatEvent::connectionState(State::closed), ChatEvent::message(audioEndMessage()));
}

// Reconnecting is not final, since connected may still follow it.
TEST(ChatEvent, OnlyTheThreeEndStatesAreFinal) {
  EXPECT_FALSE(isFinalState(State::connecting));
  EXPECT_FALSE(isFinalState(State::reconnecting));
  EXPECT_FALSE(isFinalState(State::connected));
  EXPECT_TRUE(isFinalState(State::closed));
  EXPECT_TRUE(isFinalState(State::unauthorizedError));
  EXPECT_TRUE(isFinalState(State::unrecoverableError));
}

// add() only queues, so the list is still empty right after it. Closing keeps what was queued
// before: both events arrive, then the end is reported.
TEST(ChatEventStream, DeliversLaterAndNeverInsideAdd) {
  auto stream = ChatEventStream::create();
  std::vector<ChatEvent> seen;
  bool done = false;
  stream->listen([&](const ChatEvent& event) { seen.push_back(event); }, [&] { done = true; });
  stream->add(ChatEvent::connectionState(State::connecting));
  EXPECT_TRUE(seen.empty());
  stream->add(ChatEvent::connectionState(State::connected));
  stream->close();
  stream->add(ChatEvent::connectionState(State::closed));  // after the end: dropped
  // The end comes after the queued events, so once it is seen the list is complete.
  ASSERT_TRUE(testing::waitUntil([&] { return done; }));
  EXPECT_EQ(seen, (std::vector<ChatEvent>{ChatEvent::connectionState(State::connecting),
                                          ChatEvent::connectionState(State::connected)}));
}

TEST(ChatEventStream, ACancelledListenerHearsNothingMore) {
  auto stream = ChatEventStream::create();
  int heard = 0;
  stream->listen([&](const ChatEvent&) { ++heard; });
  stream->add(ChatEvent::connectionState(State::connecting));
  stream->cancel();
  // The event was queued before the cancel; running the loop gives it its chance to arrive,
  // without which a count of 0 would prove nothing.
  testing::drainEvents();
  EXPECT_EQ(heard, 0);
}

TEST(ChatEventStream, AListenerMayCancelFromInsideItsOwnCall) {
  auto stream = ChatEventStream::create();
  // The listener's captures are read after it cancels: were the running listener released by
  // the cancel, they would be gone by then.
  auto heard = std::make_shared<std::vector<ChatEvent>>();
  const std::string name = "a listener whose captures outlive its cancel";
  bool doneCalled = false;
  // The listener holds a plain pointer to the stream, which the local variable keeps alive; an
  // owning one could make the stream keep itself alive through its own listener.
  stream->listen(
      [raw = stream.get(), heard, name](const ChatEvent& event) {
        raw->cancel();
        heard->push_back(event);
        EXPECT_FALSE(name.empty());
      },
      [&doneCalled] { doneCalled = true; });
  stream->add(ChatEvent::connectionState(State::connecting));
  stream->add(ChatEvent::connectionState(State::connected));
  stream->close();
  ASSERT_TRUE(testing::waitUntil([&] { return !heard->empty(); }));
  // Lets the second event and the end arrive if they were still on their way; the cancel made
  // during the first event must stop both.
  testing::drainEvents();
  EXPECT_EQ(*heard, std::vector<ChatEvent>{ChatEvent::connectionState(State::connecting)});
  EXPECT_FALSE(doneCalled);
  // Only the test's own pointer is left: the listener and its captures are released once its call
  // is over, although the stream still exists.
  EXPECT_EQ(heard.use_count(), 1);
}

TEST(ChatMessageSink, AddingAfterCloseFails) {
  ChatMessageSink sink;
  int forwarded = 0;
  int closes = 0;
  // The first hook receives each accepted message, the second the close. The counts below show
  // that a late message is not forwarded and that closing twice runs the close hook once.
  sink.setHooks({[&](const Message&) { ++forwarded; }, [&] { ++closes; }});
  EXPECT_TRUE(sink.add(audioEndMessage()).isOk());
  sink.close();
  sink.close();
  const auto late = sink.add(audioEndMessage());
  // The failure comes back as a result, not as an exception, so a caller has to check it.
  ASSERT_TRUE(late.isError());
  EXPECT_EQ(late.error()->toString(), "StateError: Cannot add event after closing");
  EXPECT_EQ(forwarded, 1);
  EXPECT_EQ(closes, 1);
}

}  // namespace
}  // namespace solvane::app
