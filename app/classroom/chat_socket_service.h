#pragma once

#include "app/classroom/chat_connection.h"
#include "app/classroom/websocket_channel.h"
#include "app/config/chat_endpoint.h"
#include "app/config/trusted_roots.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTimer;

namespace solvane::app {

// The answer of the signed-in user check that precedes every socket attempt.
enum class UserCheckOutcome {
  valid,
  // The service refused the user (401 or 403): no retry.
  unauthorized,
  // Anything else that went wrong: retried like a failed opening.
  failed,
};

// Opens the lesson socket for a pre-check's connection token, keeps it open and reconnects it
// under a fixed back-off policy. Each `connect` gives a `ChatConnection` whose events report
// received messages and connection changes, and whose sink sends messages.
class ChatSocketService final {
 public:
  // Checks that the signed-in user is still valid (GET "/user/").
  using UserCheck = std::function<QCoro::Task<UserCheckOutcome>()>;
  // A uniformly random integer in [0, bound).
  using RandomBelow = std::function<int(int bound)>;
  // Waits for a back-off delay.
  using Wait = std::function<QCoro::Task<void>(std::chrono::milliseconds)>;

  struct Options {
    SocketTiming timing;
    // The authorities a wss peer must chain to, possibly still being read (a wss open waits for
    // them, the UI thread never). Without them: the system's (as Qt finds them, the same the
    // REST client trusts) and extraCaPem, read at the first wss open.
    std::optional<QFuture<TrustedRoots>> trustedRoots;
    // Certificate authorities trusted besides the system's (PEM).
    QList<QByteArray> extraCaPem;
    RandomBelow random;
    Wait wait;
  };

  static constexpr int kMaxRetries = 5;
  static constexpr int kClientCloseCode = 4999;
  static constexpr const char* kClientCloseReason = "Client Initiated";

  ChatSocketService(ChatEndpoint endpoint, UserCheck userCheck, Options options = {});
  ~ChatSocketService();
  ChatSocketService(const ChatSocketService&) = delete;
  ChatSocketService& operator=(const ChatSocketService&) = delete;

  // Starts attempt 0 without waiting for it and completes at once with the connection.
  QCoro::Task<ChatConnection> connect(QString connectionToken,
                                      std::optional<std::int64_t> scheduleId);

  // Opens one socket to "/ws/chat/" with the token and schedule id, within the open timeout.
  QCoro::Task<Result<std::shared_ptr<WebSocketChannel>>> openSocket(
      QString connectionToken, std::optional<std::int64_t> scheduleId);

  // The back-off wait unless one is given: on `timer`, made precise, since Qt's default
  // (coarse) timers may fire 5 % off, which takes a long wait out of its range. Starting the
  // timer again with no delay ends the wait early.
  static QCoro::Task<void> waitPrecisely(QTimer& timer, std::chrono::milliseconds delay);

  // min(500 ms × 2^attempt, 5 s) plus a random jitter below a quarter of that.
  std::chrono::milliseconds backoffDelay(int attempt) const;
  static std::chrono::milliseconds backoffDelay(int attempt, const RandomBelow& random);

  // Each does nothing without a connection. Starting a turn reports a closed connection to the
  // caller; the other two log it.
  VoidResult sendAudioStart(const ChatConnection* connection);
  void sendAudioFrame(const ChatConnection* connection, const QByteArray& pcm);
  void sendAudioEndEvent(const ChatConnection* connection, const std::optional<QByteArray>& png);

  // The socket address: the endpoint's base with "/ws/chat/", "ct" and, when given,
  // "scheduleId", every value percent-encoded.
  static QUrl socketUrl(const QUrl& socketBase, const QString& connectionToken,
                        std::optional<std::int64_t> scheduleId);

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace solvane::app
