/*
 * Opens lesson connections over a WebSocket and keeps them going across drops. For each connect
 * call a ConnectionRun hands out its events, sink and reading hold without waiting for a socket.
 * Its attempts coroutine checks the user, opens a socket and gives it to adopt; from then on the
 * channel's signals drive the run, and onEnded or onFailed may start attempts again. A run ends
 * through finish or finishQuietly, and finished_ lets only the first of them act. Settings sit in
 * a Shared block that the service and its runs own together.
 */
#include "app/classroom/chat_socket_service.h"

#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"

#include <QCoro/QCoroTimer>
#include <QRandomGenerator>
#include <QTimer>
#include <QtConcurrent/QtConcurrent>

#include <algorithm>

namespace solvane::app {

using logging::appLogger;

struct ChatSocketService::Shared {
  ChatEndpoint endpoint;
  UserCheck userCheck;
  RandomBelow random;
  Wait wait;
  WebSocketConnector connector;

  // Members are initialised in the order of their declaration. The connector comes last and reads
  // only options that the moves before it leave untouched.
  Shared(ChatEndpoint endpointIn, UserCheck check, Options options)
      : endpoint(std::move(endpointIn)),
        userCheck(std::move(check)),
        random(std::move(options.random)),
        wait(std::move(options.wait)),
        connector(options.timing, rootsReadOf(options)) {}

  // The authorities' PEM, read on a worker when the connector first needs them.
  static WebSocketConnector::TrustedRootsRead rootsReadOf(const Options& options) {
    // The lambda copies what it needs, because it runs after the options are gone.
    return [roots = options.trustedRoots, extraCaPem = options.extraCaPem] {
      if (roots) {
        // A copy of the future shares its result, and then() needs one that is not const. The
        // async launch keeps the PEM conversion off the calling thread.
        QFuture<TrustedRoots> read = *roots;
        return read.then(QtFuture::Launch::Async, [](const TrustedRoots& r) { return r.pem(); });
      }
      return QtConcurrent::run([extraCaPem] {
        QList<QSslCertificate> extra;
        for (const QByteArray& pem : extraCaPem) extra += QSslCertificate::fromData(pem, QSsl::Pem);
        return TrustedRoots::systemAnd(extra).pem();
      });
    };
  }

  QCoro::Task<Result<std::shared_ptr<WebSocketChannel>>> openSocket(
      const QString& connectionToken, std::optional<std::int64_t> scheduleId) {
    SocketOpenRequest request;
    request.url = socketUrl(endpoint.socketBase, connectionToken, scheduleId);
    request.headers.emplace_back("origin", endpoint.origin.toStdString());
    // Asked again for each socket, so a reconnect uses the authorization current at that moment.
    if (const auto authorization = endpoint.currentAuthorization()) {
      request.headers.emplace_back("authorization", authorization->toStdString());
    }
    return connector.open(std::move(request));
  }
};

namespace {

using Shared = ChatSocketService::Shared;

bool reconnectsAfterClose(std::optional<int> code) {
  // An end without a code equals none of these, so it is final, as is a normal 1000.
  return code == 1006 || code == 1011 || code == 1012;
}

// The life of one connection: its attempts, its open socket, and the end.
class ConnectionRun final : public std::enable_shared_from_this<ConnectionRun> {
 public:
  ConnectionRun(std::shared_ptr<Shared> shared, QString token,
                std::optional<std::int64_t> scheduleId)
      : shared_(std::move(shared)),
        token_(std::move(token)),
        scheduleId_(scheduleId),
        events_(ChatEventStream::create()),
        sink_(std::make_shared<ChatMessageSink>()),
        reading_(std::make_shared<ReadingHold>()) {}

  ChatConnection connection() const { return {events_, sink_, reading_}; }

  void start() {
    // The run owns the hold and the sink, so their callbacks keep only a weak pointer; a strong
    // one would make a cycle and the run would never be freed.
    std::weak_ptr<ConnectionRun> weak = weak_from_this();
    reading_->setOnChange([weak](bool held) {
      if (auto self = weak.lock(); self && self->channel_) self->channel_->holdReading(held);
    });
    sink_->setHooks({
        [weak](const Message& message) {
          if (auto self = weak.lock()) self->write(message);
        },
        [weak] {
          if (auto self = weak.lock()) self->onOutgoingClosed();
        },
    });
    // The stream keeps this event until the caller has the connection and listens.
    events_->add(ChatEvent::connectionState(ChatConnectionState::connecting));
    crash::spawn(attempts(shared_from_this(), 0, false), "lesson connection attempts");
  }

 private:
  // Runs attempt n; with `reconnectFirst`, first the reconnect step of attempt n.
  static QCoro::Task<void> attempts(std::shared_ptr<ConnectionRun> self, int attempt,
                                    bool reconnectFirst) {
    bool waitFirst = reconnectFirst;
    for (;;) {
      if (waitFirst) {
        // The count grows with each wait. A new connection gets one attempt at once and then up to
        // kMaxRetries more; a reconnect has no free first attempt.
        if (attempt >= ChatSocketService::kMaxRetries) {
          self->finish(ChatEvent::connectionState(ChatConnectionState::unrecoverableError));
          co_return;
        }
        // Only the first wait of a series reports reconnecting, so the listener hears it once
        // however many attempts follow.
        if (attempt == 0) {
          self->events_->add(ChatEvent::connectionState(ChatConnectionState::reconnecting));
        }
        const auto delay = ChatSocketService::backoffDelay(attempt, self->shared_->random);
        if (self->shared_->wait) {
          co_await self->shared_->wait(delay);
        } else {
          co_await ChatSocketService::waitPrecisely(self->backoff_, delay);
        }
        ++attempt;
      }
      // From the second pass on, each attempt is preceded by a wait; the continue statements below
      // rely on this.
      waitFirst = true;
      // A connection closed by its user during the wait opens nothing more.
      if (self->stopped()) {
        self->finishQuietly();
        co_return;
      }
      const UserCheckOutcome check = co_await self->shared_->userCheck();
      // Other code may have run during the await, so the state is read again before anything else
      // is done.
      if (self->finished_) co_return;
      // A refusal ends the connection without a retry, while a failed check uses up an attempt
      // like a failed open.
      if (check == UserCheckOutcome::unauthorized) {
        self->finish(ChatEvent::connectionState(ChatConnectionState::unauthorizedError));
        co_return;
      }
      if (check == UserCheckOutcome::failed) {
        appLogger().debug("Chat socket attempt " + std::to_string(attempt) + ": user check failed");
        continue;
      }
      // The user may also have closed during the check; stopping here avoids opening a socket only
      // to close it.
      if (self->stopped()) {
        self->finishQuietly();
        co_return;
      }
      auto opened = co_await self->shared_->openSocket(self->token_, self->scheduleId_);
      // A user's close is not tested here: a socket that did open must still reach adopt, which
      // closes it with the client's code.
      if (self->finished_) co_return;
      if (opened.isError()) {
        appLogger().debug("Chat socket attempt " + std::to_string(attempt) +
                          " failed: " + opened.error()->toString());
        continue;
      }
      self->adopt(std::move(opened).value());
      co_return;
    }
  }

  bool stopped() const { return outgoingClosed_ || finished_; }

  void adopt(std::shared_ptr<WebSocketChannel> channel) {
    channel_ = channel;
    // The handlers hold the run strongly, so it lives as long as its socket can signal, even if
    // the caller drops the connection. The run holds the channel too; onEnded and onFailed break
    // that cycle by resetting channel_.
    auto self = shared_from_this();
    QObject::connect(channel.get(), &WebSocketChannel::binaryReceived, channel.get(),
                     [self](const QByteArray& frame) { self->onFrame(frame); });
    QObject::connect(channel.get(), &WebSocketChannel::ended, channel.get(),
                     [self](std::optional<int> code, std::optional<QString> reason) {
                       self->onEnded(code, std::move(reason));
                     });
    QObject::connect(channel.get(), &WebSocketChannel::failed, channel.get(),
                     [self](const QString& error) { self->onFailed(error); });
    if (outgoingClosed_) {
      // Closed by its user while this socket was opening: close it at once, say nothing.
      channel->close(ChatSocketService::kClientCloseCode,
                     QString::fromLatin1(ChatSocketService::kClientCloseReason));
    } else {
      events_->add(ChatEvent::connectionState(ChatConnectionState::connected));
    }
    // A hold placed while no socket was open applies to the new one from its next read on.
    if (reading_->isHeld()) channel->holdReading(true);
    // What the socket received or how it ended while this run was not listening yet comes now.
    channel->startDelivery();
  }

  void write(const Message& message) {
    // Without an open socket (during a retry's wait) the message is lost.
    if (channel_ && !channel_->hasEnded() && !outgoingClosed_)
      channel_->send(encodeMessage(message));
  }

  void onOutgoingClosed() {
    if (outgoingClosed_) return;
    // Set before the timer and the socket are touched, since the code they lead to reads it to
    // tell a user's close from a drop.
    outgoingClosed_ = true;
    // finish closes the sink too and so comes back here through the hook; the run is over by then
    // and nothing is left to do.
    if (finished_) return;
    // A back-off under way ends now: the attempt after it sees the close.
    if (backoff_.isActive()) backoff_.start(0);
    if (channel_ && !channel_->hasEnded()) {
      channel_->close(ChatSocketService::kClientCloseCode,
                      QString::fromLatin1(ChatSocketService::kClientCloseReason));
    }
    // Otherwise an attempt is on its way; it sees the close and ends the connection.
  }

  void onFrame(const QByteArray& frame) {
    // After the user's close the socket may still deliver frames until it ends; they are dropped.
    if (finished_ || outgoingClosed_) return;
    auto message = decodeMessage(frame);
    // A bad frame costs only itself; the connection stays open.
    if (!message) {
      appLogger().warning("Dropped a lesson frame that is not a valid message (" +
                          std::to_string(frame.size()) + " bytes)");
      return;
    }
    events_->add(ChatEvent::message(std::move(*message)));
  }

  void onEnded(std::optional<int> code, std::optional<QString> reason) {
    appLogger().debug("WebSocket closed: code=" + (code ? std::to_string(*code) : "null") +
                      ", reason=" + (reason ? reason->toStdString() : std::string("null")));
    // Without a channel, write drops messages and a change of the hold is only remembered; adopt
    // applies it to the next socket.
    channel_.reset();
    if (finished_) return;
    if (outgoingClosed_) return finishQuietly();
    if (reconnectsAfterClose(code)) {
      // The count starts again at 0, so a socket that had opened earns the full number of retries
      // and the shortest wait. The listener hears reconnecting again.
      crash::spawn(attempts(shared_from_this(), 0, true), "lesson connection attempts");
      return;
    }
    finish(ChatEvent::connectionState(ChatConnectionState::closed, code, std::move(reason)));
  }

  void onFailed(const QString& error) {
    appLogger().debug("WebSocket error: " + error.toStdString());
    channel_.reset();
    if (finished_) return;
    if (outgoingClosed_) return finishQuietly();
    // A failure brings no close code to judge by, so it leads to a reconnect unless the user has
    // closed.
    crash::spawn(attempts(shared_from_this(), 0, true), "lesson connection attempts");
  }

  // A final state: the state event, then the end of the events and of the outgoing side.
  void finish(ChatEvent event) {
    if (finished_) return;
    // Set first, because closing the sink below calls back into this run.
    finished_ = true;
    working_.reset();
    // The state must go in before close, as the stream drops events added after it.
    events_->add(std::move(event));
    events_->close();
    sink_->close();
  }

  // The user ended the connection: the events end without a further state.
  void finishQuietly() {
    if (finished_) return;
    finished_ = true;
    working_.reset();
    events_->close();
    sink_->close();
  }

  std::shared_ptr<Shared> shared_;
  QString token_;
  std::optional<std::int64_t> scheduleId_;
  std::shared_ptr<ChatEventStream> events_;
  std::shared_ptr<ChatMessageSink> sink_;
  std::shared_ptr<ReadingHold> reading_;
  // Set by adopt and cleared when the socket ends or fails; null during checks, opening and waits.
  std::shared_ptr<WebSocketChannel> channel_;
  // The user has closed, but the run may still wait for its socket's end; finished_ marks the real
  // end.
  bool outgoingClosed_ = false;
  bool finished_ = false;
  // Until the run has finished: a connection closed as the program quits still hears its
  // socket end (and so lets go of it) before the program goes.
  std::optional<WorkInFlight::Token> working_{std::in_place};
  QTimer backoff_;
};

int defaultRandomBelow(int bound) {
  // The result lies from 0 to bound - 1; a bound of zero or less gives 0.
  return bound <= 0 ? 0 : static_cast<int>(QRandomGenerator::global()->bounded(bound));
}

}  // namespace

ChatSocketService::ChatSocketService(ChatEndpoint endpoint, UserCheck userCheck, Options options) {
  if (!options.random) options.random = &defaultRandomBelow;
  // Runs hold this block as well, so a connection outlives the service that made it.
  shared_ = std::make_shared<Shared>(std::move(endpoint), std::move(userCheck), std::move(options));
}

ChatSocketService::~ChatSocketService() = default;

QCoro::Task<ChatConnection> ChatSocketService::connect(QString connectionToken,
                                                       std::optional<std::int64_t> scheduleId) {
  auto run = std::make_shared<ConnectionRun>(shared_, std::move(connectionToken), scheduleId);
  run->start();
  co_return run->connection();
}

QCoro::Task<Result<std::shared_ptr<WebSocketChannel>>> ChatSocketService::openSocket(
    QString connectionToken, std::optional<std::int64_t> scheduleId) {
  // The local copy keeps the settings alive if the service is destroyed while the socket opens.
  auto shared = shared_;
  co_return co_await shared->openSocket(connectionToken, scheduleId);
}

QCoro::Task<void> ChatSocketService::waitPrecisely(QTimer& timer, std::chrono::milliseconds delay) {
  // Qt's default coarse timer may be off by 5 percent, which is 250 ms on a 5 s wait.
  timer.setTimerType(Qt::PreciseTimer);
  timer.setSingleShot(true);
  timer.start(delay);
  // The timer belongs to the caller, who can end the wait early by restarting it with 0, as
  // onOutgoingClosed does.
  co_await timer;
}

std::chrono::milliseconds ChatSocketService::backoffDelay(int attempt) const {
  return backoffDelay(attempt, shared_->random);
}

std::chrono::milliseconds ChatSocketService::backoffDelay(int attempt, const RandomBelow& random) {
  constexpr std::int64_t kBaseUs = 500'000;
  constexpr std::int64_t kCapUs = 5'000'000;
  // 500 ms × 2^4 already passes the cap; larger exponents would only overflow.
  const int exponent = std::clamp(attempt, 0, 16);
  // The wait doubles with each attempt up to the cap: 500 ms, 1 s, 2 s, 4 s, then 5 s.
  const std::int64_t base = kBaseUs << exponent;
  const std::int64_t capped = base <= kCapUs ? base : kCapUs;
  // Jitter adds up to a quarter of the wait: dividing microseconds by 4000 gives a quarter in
  // milliseconds. Attempt 0 has bound 125 and waits 500 to 624 ms; from attempt 4 on the bound is
  // 1250 and the wait 5000 to 6249 ms.
  const int bound = static_cast<int>(capped / 4000);
  int jitter = random ? random(bound) : defaultRandomBelow(bound);
  // A supplied random function may return a value out of range; the clamp keeps the wait within
  // its limits.
  jitter = std::clamp(jitter, 0, std::max(0, bound - 1));
  return std::chrono::milliseconds(capped / 1000 + jitter);
}

VoidResult ChatSocketService::sendAudioStart(const ChatConnection* connection) {
  // Having no connection counts as success. An error comes back only when the sink has closed.
  if (!connection || !connection->sink) return VoidResult::ok();
  return connection->sink->add(eventMessage(eventPayload(lessonwire::EVENT_KIND_AUDIO_START)));
}

void ChatSocketService::sendAudioFrame(const ChatConnection* connection, const QByteArray& pcm) {
  if (!connection || !connection->sink) return;
  const auto sent = connection->sink->add(audioMessage(pcm));
  // The caller gets no result here, so a closed sink shows up only in the log.
  if (sent.isError()) {
    appLogger().error("Failed to send audio frame data: " + sent.error()->toString());
  }
}

void ChatSocketService::sendAudioEndEvent(const ChatConnection* connection,
                                          const std::optional<QByteArray>& png) {
  if (!connection || !connection->sink) return;
  const auto sent = connection->sink->add(audioEndMessage(png));
  if (sent.isError()) {
    appLogger().error("Failed to send audio end event: " + sent.error()->toString());
  }
}

QUrl ChatSocketService::socketUrl(const QUrl& socketBase, const QString& connectionToken,
                                  std::optional<std::int64_t> scheduleId) {
  QUrl url = socketBase;
  url.setPath(QStringLiteral("/ws/chat/"));
  // Encoding keeps a token's own "&" or "+" from being read as query syntax: token "a+b&c" with
  // schedule 7 gives "ct=a%2Bb%26c&scheduleId=7".
  QByteArray query = "ct=" + QUrl::toPercentEncoding(connectionToken);
  if (scheduleId) query += "&scheduleId=" + QByteArray::number(static_cast<qlonglong>(*scheduleId));
  url.setQuery(QString::fromLatin1(query), QUrl::StrictMode);
  // A WebSocket address may not carry a fragment, so one in the base is removed.
  url.setFragment(QString());
  return url;
}

}  // namespace solvane::app
