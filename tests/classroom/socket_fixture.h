#pragma once

#include "app/classroom/chat_socket_service.h"
#include "tests/support/wait.h"
#include "tools/lesson_service/chat_socket_server.h"

#include <QCoro/QCoroTask>
#include <QCoro/QCoroTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace solvane::app::testing {

using namespace std::chrono_literals;
using solvane::testing::waitUntil;

// Everything a connection reported, in order.
struct EventLog {
  std::vector<ChatEvent> events;
  bool done = false;

  void attach(const ChatConnection& connection) {
    connection.events->listen([this](const ChatEvent& event) { events.push_back(event); },
                              [this] { done = true; });
  }

  std::vector<ChatConnectionState> states() const {
    std::vector<ChatConnectionState> out;
    for (const auto& event : events) {
      if (event.isConnectionState()) out.push_back(event.stateValue().state);
    }
    return out;
  }
  int count(ChatConnectionState state) const {
    int n = 0;
    for (auto s : states()) n += s == state ? 1 : 0;
    return n;
  }
  std::vector<Message> messages() const {
    std::vector<Message> out;
    for (const auto& event : events) {
      if (event.isMessage()) out.push_back(event.messageValue());
    }
    return out;
  }
  const ChatEvent& last() const { return events.back(); }
};

// A lesson socket service pointed at the local service's socket endpoint on a loopback port,
// with the user check, the random jitter and the back-off waits under the test's control.
class SocketFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto listening = endpoint.listen();
    ASSERT_TRUE(listening.has_value());
    port = *listening;
  }

  QString base(const char* scheme) const {
    return QStringLiteral("%1://127.0.0.1:%2").arg(QLatin1String(scheme)).arg(port);
  }

  ChatSocketService& service() {
    if (!service_) service_ = makeService(timing);
    return *service_;
  }

  std::unique_ptr<ChatSocketService> makeService(SocketTiming socketTiming,
                                                 QList<QByteArray> extraCa = {},
                                                 std::optional<QUrl> socketBase = {},
                                                 std::optional<QString> origin = {}) {
    ChatEndpoint chatEndpoint;
    chatEndpoint.socketBase = socketBase.value_or(QUrl(base("ws")));
    chatEndpoint.origin = origin.value_or(base("http"));
    chatEndpoint.authorizationHeader = [this] { return authorization; };
    ChatSocketService::Options options;
    options.timing = socketTiming;
    options.extraCaPem = std::move(extraCa);
    options.random = [](int bound) { return bound - 1; };
    options.wait = [this](std::chrono::milliseconds delay) { return recordWait(this, delay); };
    return std::make_unique<ChatSocketService>(
        chatEndpoint, [this] { return checkUser(this); }, options);
  }

  ChatConnection connect(const QString& token = QStringLiteral("ct-token"),
                         std::optional<std::int64_t> scheduleId = 12) {
    return connectInto(log, token, scheduleId);
  }

  // A further connection whose events go to a log of its own, kept for the whole test; like
  // every connection it is closed at the end of the test.
  std::pair<ChatConnection, EventLog*> connectWithOwnLog() {
    EventLog& events = ownLogs_.emplace_back();
    return {connectInto(events, QStringLiteral("t"), 1), &events};
  }

  // Every connection ends before the next test: its sink closes, its events finish.
  void TearDown() override {
    for (auto& connection : opened_) connection.sink->close();
    EXPECT_TRUE(waitUntil([&] {
      for (auto& connection : opened_) {
        if (!connection.events->isClosed()) return false;
      }
      return true;
    }));
    solvane::testing::drainEvents();
    opened_.clear();
  }

  // A connected state is waited for as both ends see it: the client has the answer to its
  // upgrade only a moment before the endpoint's own end counts the socket as open, and what
  // the test tells the endpoint next (a drop, a close) reaches only the sockets it counts.
  bool waitForState(ChatConnectionState state, int times = 1,
                    std::chrono::milliseconds bound = 10s) {
    return waitUntil(
        [&] {
          if (log.count(state) < times) return false;
          const bool servedHere = endpoint.handshakeCount() > 0;
          return state != ChatConnectionState::connected || !servedHere ||
                 endpoint.openSocketCount() > 0;
        },
        bound);
  }

  static QCoro::Task<void> recordWait(SocketFixture* self, std::chrono::milliseconds delay) {
    self->waits.push_back(delay);
    co_await QCoro::sleepFor(self->waitSleep);
  }

  static QCoro::Task<UserCheckOutcome> checkUser(SocketFixture* self) {
    ++self->userChecks;
    co_return self->userCheckAnswer;
  }

  lesson::ChatSocketEndpoint endpoint;
  quint16 port = 0;
  SocketTiming timing{std::chrono::milliseconds(2000), std::chrono::milliseconds(30000),
                      std::chrono::milliseconds(2000)};
  std::optional<QString> authorization = QStringLiteral("Token secret-token");
  UserCheckOutcome userCheckAnswer = UserCheckOutcome::valid;
  int userChecks = 0;
  std::vector<std::chrono::milliseconds> waits;
  std::chrono::milliseconds waitSleep{1};
  EventLog log;

 private:
  ChatConnection connectInto(EventLog& events, const QString& token,
                             std::optional<std::int64_t> scheduleId) {
    ChatConnection connection = QCoro::waitFor(service().connect(token, scheduleId));
    events.attach(connection);
    opened_.push_back(connection);
    return connection;
  }

  std::unique_ptr<ChatSocketService> service_;
  std::vector<ChatConnection> opened_;
  std::deque<EventLog> ownLogs_;
};

}  // namespace solvane::app::testing
