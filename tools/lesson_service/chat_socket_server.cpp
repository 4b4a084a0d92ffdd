/*
 * Runs a WebSocket server on its own I/O thread, playing the teacher's side of a lesson and
 * letting its owner script delays, closes and faults. A connection becomes a ServerSession that
 * reads the HTTP request, asks the authorizer on the application's thread, upgrades, then loops
 * between reading frames and answering turns. Output passes through one queue per session, with
 * one write at a time. Public setters and commands post their work to the I/O thread, so the
 * settings need no lock, while the observations are read under a mutex.
 */
#include "tools/lesson_service/chat_socket_server.h"

#include "tools/lesson_service/chat_socket_frames.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QUrl>
#include <QUrlQuery>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace solvane::lesson {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {
// In bytes; a larger message fails the read, and onRead then ends the session.
constexpr std::size_t kMaxIncomingMessage = 16 * 1024 * 1024;
constexpr const char* kSocketPath = "/ws/chat/";
class ServerSession;

// A TCP stream whose reads can be held back: while paused, data that arrives is kept from the
// WebSocket layer, so it answers nothing, not even pings.
class PausableStream {
 public:
  using executor_type = beast::tcp_stream::executor_type;
  using next_layer_type = beast::tcp_stream;

  // The timer serves as a signal rather than a clock: with its expiry at the maximum it does not
  // run out, and setPaused wakes the waiting read by cancelling it.
  explicit PausableStream(tcp::socket socket)
      : next_(std::move(socket)), resume_(next_.get_executor()) {
    resume_.expires_at(asio::steady_timer::time_point::max());
  }

  executor_type get_executor() { return next_.get_executor(); }
  next_layer_type& next_layer() { return next_; }

  void setPaused(bool paused) {
    paused_ = paused;
    if (!paused) resume_.cancel();
  }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    // The read itself goes ahead during a pause; only its completion is held, with the bytes
    // already in the caller's buffer. A read that was pending when the pause began is therefore
    // held too.
    next_.async_read_some(buffers, [this, h = std::forward<Handler>(handler)](
                                       beast::error_code ec, std::size_t n) mutable {
      deliver(std::move(h), ec, n);
    });
  }

  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    next_.async_write_some(buffers, std::forward<Handler>(handler));
  }

 private:
  template <class Handler>
  void deliver(Handler handler, beast::error_code ec, std::size_t n) {
    // The flag is checked again after each wake-up, since a new pause may have begun between the
    // cancel and this call. Errors pass straight through, so a failed read is reported even while
    // paused.
    if (!paused_ || ec) return handler(ec, n);
    resume_.async_wait([this, h = std::move(handler), ec, n](beast::error_code) mutable {
      deliver(std::move(h), ec, n);
    });
  }

  beast::tcp_stream next_;
  asio::steady_timer resume_;
  bool paused_ = false;
};

// Beast finds teardown and async_teardown by argument-dependent lookup when it shuts down the
// layer below a WebSocket. A custom stream type has to supply both, and these pass the work on to
// the plain TCP socket.
[[maybe_unused]] void teardown(beast::role_type role, PausableStream& stream,
                               beast::error_code& ec) {
  websocket::teardown(role, stream.next_layer().socket(), ec);
}

template <class Handler>
void async_teardown(beast::role_type role, PausableStream& stream, Handler&& handler) {
  websocket::async_teardown(role, stream.next_layer().socket(), std::forward<Handler>(handler));
}

}  // namespace

std::vector<QByteArray> ChatSocketHandshake::headerValues(const QByteArray& name) const {
  std::vector<QByteArray> values;
  for (const auto& [key, value] : headers) {
    if (key.compare(name, Qt::CaseInsensitive) == 0) values.push_back(value);
  }
  return values;
}

std::optional<QByteArray> ChatSocketHandshake::header(const QByteArray& name) const {
  auto values = headerValues(name);
  if (values.empty()) return std::nullopt;
  return values.front();
}

QByteArray ChatSocketHandshake::path() const {
  const auto query = target.indexOf('?');
  return query < 0 ? target : target.left(query);
}

// Tells a missing item from an empty one: "?ct=" gives an empty string, no "ct" gives none.
// Percent escapes are decoded, so "a%2Bb" comes back as "a+b", and the first of several items with
// the name is used.
std::optional<QString> ChatSocketHandshake::queryValue(const QString& name) const {
  const auto start = target.indexOf('?');
  if (start < 0) return std::nullopt;
  const QUrlQuery query(QString::fromLatin1(target.mid(start + 1)));
  if (!query.hasQueryItem(name)) return std::nullopt;
  return query.queryItemValue(name, QUrl::FullyDecoded);
}

// Shared by the endpoint and its sessions. The settings and the session list belong to the I/O
// thread; the observations are guarded by the mutex.
struct ChatSocketEndpoint::Core : std::enable_shared_from_this<ChatSocketEndpoint::Core> {
  explicit Core(Authorizer authorizerIn) : authorizer(std::move(authorizerIn)) {}

  Authorizer authorizer;
  asio::io_context context{1};
  asio::executor_work_guard<asio::io_context::executor_type> work{asio::make_work_guard(context)};
  std::optional<tcp::acceptor> acceptor;
  std::thread thread;

  // I/O thread only.
  bool answerPings = true;
  bool answerTurns = true;
  std::chrono::milliseconds replyDelay{0};
  std::chrono::milliseconds replySpread{0};
  struct TurnEndClose {
    int code = 0;
    std::string reason;
    ChatSocketCloseManner manner = ChatSocketCloseManner::handshake;
  };
  // One order for the whole endpoint: the first turn to end on any socket takes it.
  std::optional<TurnEndClose> closeAtTurnEnd;
  bool stallNextAnswer = false;
  std::chrono::milliseconds handshakeDelay{0};
  std::optional<int> closeOnOpenCode;
  std::string closeOnOpenReason;
  bool dropOnOpen = false;
  // Weak, because an open session is kept alive by its own pending handlers and vanishes when the
  // last one is done; forEachSession clears out the expired entries.
  std::vector<std::weak_ptr<ServerSession>> sessions;
  // Owns the sessions that wait for the authorizer, as they have no pending I/O that would keep
  // them alive. They are looked up by ticket when the verdict arrives.
  std::map<std::uint64_t, std::shared_ptr<ServerSession>> awaitingAccess;
  std::uint64_t nextTicket = 1;

  mutable std::mutex mutex;
  std::vector<ChatSocketHandshake> handshakes;
  std::vector<QByteArray> received;
  std::vector<ChatSocketClientClose> clientCloses;
  int openSockets = 0;
  int sentFrames = 0;
  int turnEndCloses = 0;
  int stalledAnswers = 0;

  void startThread() {
    if (!thread.joinable()) thread = std::thread([this] { context.run(); });
  }
  void stopThread() {
    asio::post(context, [this] {
      if (acceptor) {
        beast::error_code ignored;
        acceptor->close(ignored);
      }
    });
    work.reset();
    context.stop();
    if (thread.joinable()) thread.join();
  }

  template <class F>
  void forEachSession(F f);
  void serve(tcp::socket socket);
  void accept();
  void askAccess(std::shared_ptr<ServerSession> session, ChatSocketHandshake handshake);
};

namespace {

class ServerSession final : public std::enable_shared_from_this<ServerSession> {
  // One entry of the write queue. The bytes are the message, or the reason for a close; they also
  // provide the memory that an asynchronous write reads from, so an entry stays in the queue until
  // its write is done.
  struct Outgoing {
    enum class Kind { binary, text, close, closeWithoutCode, closeThenReset, flood } kind;
    std::string bytes;
    int code = 0;
    // A flood: the frames still to make, and the next one's index.
    std::function<QByteArray(int)> make = {};
    int remaining = 0;
    int next = 0;
  };

 public:
  ServerSession(ChatSocketEndpoint::Core& core, tcp::socket socket)
      : core_(core), ws_(std::move(socket)), delayTimer_(core.context), replyTimer_(core.context) {}

  void start() {
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    auto self = shared_from_this();
    http::async_read(ws_.next_layer(), buffer_, request_,
                     [self](beast::error_code ec, std::size_t) { self->onRequest(ec); });
  }

  // Called on the I/O thread with the verdict. A lesson that is over still gets its upgrade,
  // because a close code can only be sent over an open WebSocket; the other refusals are plain
  // HTTP replies. The handshake delay applies to allowed requests only.
  void onAccess(ChatSocketAccess access) {
    if (access == ChatSocketAccess::lessonOver) {
      lessonOver_ = true;
      return acceptUpgrade();
    }
    if (access != ChatSocketAccess::allowed) {
      const bool forbidden = access == ChatSocketAccess::forbidden;
      return refuse(forbidden ? http::status::forbidden : http::status::unauthorized,
                    forbidden ? R"({"detail":"Forbidden"})" : R"({"detail":"Unauthorized"})");
    }
    if (core_.handshakeDelay.count() > 0) {
      auto self = shared_from_this();
      delayTimer_.expires_after(core_.handshakeDelay);
      delayTimer_.async_wait([self](beast::error_code ec) {
        if (!ec) self->acceptUpgrade();
      });
      return;
    }
    acceptUpgrade();
  }

  // The pause is lifted first, since the close handshake has to read the client's own close frame,
  // which a paused stream would hold back.
  void closeWith(int code, const std::string& reason) {
    ws_.next_layer().setPaused(false);
    queue({Outgoing::Kind::close, reason, code});
  }
  void closeWithoutCode() {
    ws_.next_layer().setPaused(false);
    queue({Outgoing::Kind::closeWithoutCode, {}, 0});
  }
  void send(const QByteArray& bytes, bool binary) {
    queue({binary ? Outgoing::Kind::binary : Outgoing::Kind::text, bytes.toStdString(), 0});
  }
  void closeThenReset(int code, const std::string& reason) {
    ws_.next_layer().setPaused(false);
    queue({Outgoing::Kind::closeThenReset, reason, code});
  }
  void flood(std::function<QByteArray(int)> make, int count) {
    // A count of zero must not enter the queue: the count is lowered only after a write, so one
    // frame would still go out.
    if (count > 0) queue({Outgoing::Kind::flood, {}, 0, std::move(make), count, 0});
  }

  // Cuts the connection without a close frame. Setting ended_ first turns queue and writeNext into
  // no-ops, and lifting the pause lets a held read complete, which would otherwise keep the
  // session alive through the pointer in its handler. When the read loop then fails it calls
  // markClosed again, which does nothing the second time.
  void drop() {
    ended_ = true;
    delayTimer_.cancel();
    cancelReplies();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(tcp::socket::shutdown_both, ignored);
    socket.close(ignored);
    ws_.next_layer().setPaused(false);
    markClosed();
  }

  void setPaused(bool paused) {
    if (open_ && !ended_) ws_.next_layer().setPaused(paused);
  }

 private:
  void onRequest(beast::error_code ec) {
    if (ec) return;
    ChatSocketHandshake handshake;
    handshake.method = QByteArray::fromStdString(std::string(request_.method_string()));
    handshake.target = QByteArray::fromStdString(std::string(request_.target()));
    for (const auto& field : request_) {
      handshake.headers.emplace_back(QByteArray::fromStdString(std::string(field.name_string())),
                                     QByteArray::fromStdString(std::string(field.value())));
    }
    {
      // Recorded before any check, so refused requests show up in handshakes() as well.
      std::lock_guard lock(core_.mutex);
      core_.handshakes.push_back(handshake);
    }
    if (handshake.path() != kSocketPath) {
      return refuse(http::status::not_found, R"({"detail":"Not found."})");
    }
    if (!websocket::is_upgrade(request_)) {
      return refuse(http::status::upgrade_required, R"({"detail":"Upgrade required"})");
    }
    core_.askAccess(shared_from_this(), std::move(handshake));
  }

  void refuse(http::status status, const char* body) {
    // Shared with the completion handler, since async_write only refers to the message and needs
    // it until the write ends.
    auto response = std::make_shared<http::response<http::string_body>>(status, request_.version());
    response->set(http::field::content_type, "application/json");
    response->keep_alive(false);
    response->body() = body;
    response->prepare_payload();
    auto self = shared_from_this();
    http::async_write(ws_.next_layer(), *response,
                      [self, response](beast::error_code, std::size_t) {
                        beast::error_code ignored;
                        auto& socket = beast::get_lowest_layer(self->ws_).socket();
                        socket.shutdown(tcp::socket::shutdown_both, ignored);
                        socket.close(ignored);
                      });
  }

  void acceptUpgrade() {
    // With no idle timeout and no pings of its own, the server leaves a silent client connected;
    // the ten seconds bound the opening and closing handshakes.
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = std::chrono::seconds(10);
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxIncomingMessage);
    auto self = shared_from_this();
    ws_.async_accept(request_, [self](beast::error_code ec) { self->onAccepted(ec); });
  }

  void onAccepted(beast::error_code ec) {
    if (ec) return;
    open_ = true;
    counted_ = true;
    {
      std::lock_guard lock(core_.mutex);
      ++core_.openSockets;
    }
    // From here on the endpoint's commands reach this session through forEachSession; one still in
    // its handshake misses them.
    core_.sessions.push_back(weak_from_this());
    if (core_.dropOnOpen) return drop();
    if (lessonOver_) {
      readNext();
      return closeWith(kLessonFinishedCode, kLessonFinishedReason);
    }
    if (core_.closeOnOpenCode) {
      readNext();
      return closeWith(*core_.closeOnOpenCode, core_.closeOnOpenReason);
    }
    // Set before the first read, so that even a ping sent right after the upgrade is held.
    if (!core_.answerPings) ws_.next_layer().setPaused(true);
    readNext();
  }

  void readNext() {
    auto self = shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) {
      // Records only closes that the client began. After our own close the client's frame is just
      // the answer to it, and a broken connection brings a different error.
      if (ec == websocket::error::closed && !closing_) {
        const auto& reason = ws_.reason();
        ChatSocketClientClose close;
        if (reason.code != websocket::close_code::none) close.code = reason.code;
        close.reason = QByteArray::fromStdString(std::string(reason.reason.c_str()));
        // The lock has to be released at the end of this block, because markClosed takes the same
        // mutex, which is not recursive.
        std::lock_guard lock(core_.mutex);
        core_.clientCloses.push_back(close);
      }
      ended_ = true;
      cancelReplies();
      markClosed();
      return;
    }
    if (ws_.got_binary()) {
      const auto data = buffer_.cdata();
      const QByteArray frame(static_cast<const char*>(data.data()),
                             static_cast<qsizetype>(data.size()));
      {
        std::lock_guard lock(core_.mutex);
        core_.received.push_back(frame);
      }
      answer(frame);
    }
    // async_read appends to the buffer, so without this the next message would begin with the
    // bytes of this one.
    buffer_.consume(buffer_.size());
    readNext();
  }

  // The teacher's answer to the pupil's turn: the pupil's own audio, then the end; at once, or
  // after the reply delay and spread over the reply spread.
  void answerTurn() {
    std::vector<QByteArray> frames;
    // Two pieces of audio give three frames, the pieces and the end event. A turn without audio
    // gets a single error frame and leaves an ordered stall for a later turn.
    if (turnAudio_.empty()) {
      frames.push_back(encodeErrorFrame(LessonFrame::kErrorAudioInputEmpty,
                                        QStringLiteral("audio input is empty")));
    } else {
      for (const QByteArray& pcm : turnAudio_) frames.push_back(encodeAudioFrame(pcm));
      frames.push_back(encodeEventFrame(LessonFrame::kEventAudioEnd));
      if (std::exchange(core_.stallNextAnswer, false)) {
        // The teacher falls silent after the first frame and never ends the answer.
        frames.resize(1);
        std::lock_guard lock(core_.mutex);
        ++core_.stalledAnswers;
      }
    }
    const auto delay = core_.replyDelay;
    const auto spread = core_.replySpread;
    // Sending at once is allowed only when no earlier answer is still waiting, otherwise this one
    // would overtake it.
    if (delay.count() <= 0 && spread.count() <= 0 && replies_.empty()) {
      for (const QByteArray& frame : frames) send(frame, true);
      return;
    }
    auto start = std::chrono::steady_clock::now() + delay;
    // Starting no earlier than the last waiting frame keeps due times in ascending order, which
    // sendDueReplies needs because it looks only at the front.
    if (!replies_.empty()) start = std::max(start, replies_.back().due);
    const bool idle = replies_.empty();
    // The first frame at the start, the last (the end event) at the end of the spread.
    const auto steps = static_cast<std::int64_t>(std::max<std::size_t>(frames.size() - 1, 1));
    for (std::size_t i = 0; i < frames.size(); ++i) {
      replies_.push_back({start + spread * static_cast<std::int64_t>(i) / steps, frames[i]});
    }
    if (idle) sendDueReplies();
  }

  // Sends the answer frames whose time has come and waits for the next one's.
  void sendDueReplies() {
    const auto now = std::chrono::steady_clock::now();
    while (!replies_.empty() && replies_.front().due <= now) {
      send(replies_.front().frame, true);
      replies_.pop_front();
    }
    if (replies_.empty()) return;
    auto self = shared_from_this();
    replyTimer_.expires_at(replies_.front().due);
    replyTimer_.async_wait([self](beast::error_code ec) {
      // A wait that had already run out when it was cancelled still reports success, so the list
      // is checked too.
      if (!ec && !self->replies_.empty()) self->sendDueReplies();
    });
  }

  void cancelReplies() {
    replies_.clear();
    replyTimer_.cancel();
  }

  // A turn's end that the service closes on instead of answering, when one is ordered.
  bool closeAtTurnEnd() {
    if (!core_.closeAtTurnEnd) return false;
    const auto order = *std::exchange(core_.closeAtTurnEnd, std::nullopt);
    {
      std::lock_guard lock(core_.mutex);
      ++core_.turnEndCloses;
    }
    cancelReplies();
    if (order.manner == ChatSocketCloseManner::thenReset) {
      closeThenReset(order.code, order.reason);
    } else {
      closeWith(order.code, order.reason);
    }
    return true;
  }

  // The teacher's side of a turn.
  void answer(const QByteArray& bytes) {
    const auto frame = decodeLessonFrame(bytes);
    if (!frame) return;
    switch (frame->payload) {
      case LessonFrame::Payload::event:
        if (frame->kind == LessonFrame::kEventAudioStart) {
          turnAudio_.clear();
        } else if (frame->kind == LessonFrame::kEventAudioEnd) {
          // An ordered close comes first, even when answering is switched off.
          if (!closeAtTurnEnd() && core_.answerTurns) answerTurn();
          turnAudio_.clear();
        }
        break;
      case LessonFrame::Payload::binary:
        if (frame->kind == LessonFrame::kBinaryAudio && !frame->data.isEmpty()) {
          turnAudio_.push_back(frame->data);
        }
        break;
      case LessonFrame::Payload::error:
      case LessonFrame::Payload::none: break;
    }
  }

  // The one way into the write queue. A close sets closing_ as it enters: entries ahead of it are
  // still written, nothing is accepted after it, and waiting reply frames are dropped. Entries for
  // a session that is not open are discarded silently.
  void queue(Outgoing item) {
    if (!open_ || ended_ || closing_) return;
    if (item.kind == Outgoing::Kind::close || item.kind == Outgoing::Kind::closeWithoutCode ||
        item.kind == Outgoing::Kind::closeThenReset) {
      closing_ = true;
      cancelReplies();
    }
    outgoing_.push_back(std::move(item));
    writeNext();
  }

  void writeNext() {
    // Beast allows one write at a time on a stream, so while one is running this returns and
    // onWritten comes back for the rest.
    if (writing_ || outgoing_.empty() || ended_) return;
    writing_ = true;
    auto self = shared_from_this();
    auto done = [self](beast::error_code ec) { self->onWritten(ec); };
    auto frameDone = [self](beast::error_code ec, std::size_t) {
      if (!ec) {
        std::lock_guard lock(self->core_.mutex);
        ++self->core_.sentFrames;
      }
      self->onWritten(ec);
    };
    // The entry stays at the front during the write. A deque's push_back leaves references to its
    // elements valid, so new entries can arrive meanwhile.
    Outgoing& item = outgoing_.front();
    switch (item.kind) {
      case Outgoing::Kind::binary:
      case Outgoing::Kind::text:
        ws_.binary(item.kind == Outgoing::Kind::binary);
        ws_.async_write(asio::buffer(item.bytes), frameDone);
        break;
      case Outgoing::Kind::flood:
        // Made only now, one at a time, so a long flood does not hold all its frames in memory.
        // Entries behind it wait until the last one is written.
        item.bytes = item.make(item.next++).toStdString();
        ws_.binary(true);
        ws_.async_write(asio::buffer(item.bytes), frameDone);
        break;
      case Outgoing::Kind::closeThenReset: {
        // A server's close frame, unmasked, written past the WebSocket layer so that nothing
        // waits for the client's answer.
        const std::string reason = item.bytes.substr(0, 123);
        // The code goes out high byte first: code 1000 with the reason "bye" gives 88 05 03 E8 62
        // 79 65.
        item.bytes = std::string{char(0x88), char(2 + reason.size()), char((item.code >> 8) & 0xff),
                                 char(item.code & 0xff)} +
                     reason;
        asio::async_write(
            beast::get_lowest_layer(ws_).socket(), asio::buffer(item.bytes),
            [self](beast::error_code ec, std::size_t) {
              if (ec) return self->reset();
              self->resetOnceTaken(std::chrono::steady_clock::now() + std::chrono::seconds(2));
            });
        break;
      }
      case Outgoing::Kind::close: {
        websocket::close_reason reason;
        reason.code = static_cast<std::uint16_t>(item.code);
        reason.reason = item.bytes;
        ws_.async_close(reason, done);
        break;
      }
      case Outgoing::Kind::closeWithoutCode:
        ws_.async_close(websocket::close_reason{}, done);
        break;
    }
  }

  // Resets the link once the client's side has taken everything sent (its TCP stack holds it,
  // read or not), or at the deadline.
  void resetOnceTaken(std::chrono::steady_clock::time_point deadline) {
    auto& socket = beast::get_lowest_layer(ws_).socket();
    int unacknowledged = 0;
    // SIOCOUTQ gives the number of bytes in the send queue that the peer has not acknowledged yet.
    // Resetting before it reaches zero could throw the close frame away; a closed socket or a
    // failed query goes straight to reset.
    if (!socket.is_open() || ::ioctl(socket.native_handle(), SIOCOUTQ, &unacknowledged) != 0 ||
        unacknowledged == 0 || std::chrono::steady_clock::now() >= deadline) {
      return reset();
    }
    auto self = shared_from_this();
    delayTimer_.expires_after(std::chrono::milliseconds(1));
    delayTimer_.async_wait([self, deadline](beast::error_code) { self->resetOnceTaken(deadline); });
  }

  // Ends the link with a TCP reset: no lingering, unread data discarded.
  void reset() {
    writing_ = false;
    outgoing_.clear();
    cancelReplies();
    ended_ = true;
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    // Lingering with a timeout of zero makes close send RST instead of the usual FIN.
    socket.set_option(asio::socket_base::linger(true, 0), ignored);
    socket.close(ignored);
    markClosed();
  }

  void onWritten(beast::error_code ec) {
    writing_ = false;
    // A flood entry keeps its place until its count runs out: from 3 it goes to 2, 1 and 0, which
    // is three frames. Any other entry leaves after one write. On an error the queue is emptied,
    // while the session's end is left to onRead.
    if (!outgoing_.empty() && !ec && outgoing_.front().kind == Outgoing::Kind::flood &&
        --outgoing_.front().remaining > 0) {
      return writeNext();
    }
    if (!outgoing_.empty()) outgoing_.pop_front();
    if (ec) {
      outgoing_.clear();
      return;
    }
    writeNext();
  }

  void markClosed() {
    open_ = false;
    // Called from drop, reset and the failed read, sometimes more than once for one socket;
    // counted_ makes sure the count goes down once, and only if onAccepted raised it.
    if (!counted_) return;
    counted_ = false;
    std::lock_guard lock(core_.mutex);
    --core_.openSockets;
  }

  ChatSocketEndpoint::Core& core_;
  websocket::stream<PausableStream> ws_;
  asio::steady_timer delayTimer_;
  beast::flat_buffer buffer_;
  http::request<http::string_body> request_;
  std::deque<Outgoing> outgoing_;
  std::vector<QByteArray> turnAudio_;
  // Answer frames waiting for their time (reply delay and spread), in order.
  struct Reply {
    std::chrono::steady_clock::time_point due;
    QByteArray frame;
  };
  // Due times do not decrease from front to back, and while frames are left here replyTimer_ is
  // waiting for the front one.
  std::deque<Reply> replies_;
  asio::steady_timer replyTimer_;
  bool lessonOver_ = false;  // opened only to hear that its lesson is over
  bool open_ = false;
  bool counted_ = false;
  bool ended_ = false;
  bool closing_ = false;
  bool writing_ = false;
};

}  // namespace

// Rebuilds the list from the sessions that still exist. The callback must not add sessions, since
// an entry added during the walk would be lost when the list is replaced.
template <class F>
void ChatSocketEndpoint::Core::forEachSession(F f) {
  std::vector<std::weak_ptr<ServerSession>> alive;
  for (const auto& weak : sessions) {
    if (auto session = weak.lock()) {
      f(*session);
      alive.push_back(weak);
    }
  }
  sessions = std::move(alive);
}

void ChatSocketEndpoint::Core::serve(tcp::socket socket) {
  std::make_shared<ServerSession>(*this, std::move(socket))->start();
}

void ChatSocketEndpoint::Core::accept() {
  acceptor->async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor->is_open()) return;
    if (!ec) serve(std::move(socket));
    accept();
  });
}

// Crosses to the application's thread and back. The queued call carries a ticket and a weak
// pointer, not the session, so the session is touched only on the I/O thread and an endpoint
// destroyed in the meantime is simply not found. The request waits until the application's event
// loop runs; without an authorizer or an application it is allowed at once.
void ChatSocketEndpoint::Core::askAccess(std::shared_ptr<ServerSession> session,
                                         ChatSocketHandshake handshake) {
  auto* app = QCoreApplication::instance();
  if (!authorizer || !app) return session->onAccess(ChatSocketAccess::allowed);
  const std::uint64_t ticket = nextTicket++;
  awaitingAccess.emplace(ticket, std::move(session));
  std::weak_ptr<Core> weak = weak_from_this();
  QMetaObject::invokeMethod(
      app,
      [weak, ticket, handshake = std::move(handshake)] {
        auto core = weak.lock();
        if (!core) return;
        const ChatSocketAccess access = core->authorizer(handshake);
        asio::post(core->context, [weak, ticket, access] {
          auto owner = weak.lock();
          if (!owner) return;
          auto it = owner->awaitingAccess.find(ticket);
          if (it == owner->awaitingAccess.end()) return;
          auto waiting = std::move(it->second);
          owner->awaitingAccess.erase(it);
          waiting->onAccess(access);
        });
      },
      Qt::QueuedConnection);
}

ChatSocketEndpoint::ChatSocketEndpoint(Authorizer authorizer)
    : core_(std::make_shared<Core>(std::move(authorizer))) {
  core_->startThread();
}

ChatSocketEndpoint::~ChatSocketEndpoint() {
  asio::post(core_->context, [core = core_.get()] {
    core->forEachSession([](ServerSession& session) { session.drop(); });
    core->awaitingAccess.clear();
  });
  core_->stopThread();
}

// Binds on the I/O thread and blocks until the result is known, which keeps the reference to the
// local promise valid. Called on the I/O thread, it would wait for itself. Port 0 lets the system
// choose, and the chosen port is returned.
std::optional<quint16> ChatSocketEndpoint::listen(quint16 port) {
  std::promise<std::optional<quint16>> bound;
  auto result = bound.get_future();
  asio::post(core_->context, [core = core_.get(), port, &bound] {
    beast::error_code ec;
    core->acceptor.emplace(core->context);
    const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), port);
    core->acceptor->open(where.protocol(), ec);
    if (!ec) core->acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) core->acceptor->bind(where, ec);
    if (!ec) core->acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
      core->acceptor.reset();
      bound.set_value(std::nullopt);
      return;
    }
    bound.set_value(core->acceptor->local_endpoint().port());
    core->accept();
  });
  return result.get();
}

// Takes over the descriptor, closing it if it cannot be wrapped. The session reads the upgrade
// request from the socket itself, so whoever hands it over must leave those bytes unread.
void ChatSocketEndpoint::adoptConnection(qintptr socketDescriptor) {
  asio::post(core_->context, [core = core_.get(), socketDescriptor] {
    tcp::socket socket(core->context);
    beast::error_code ec;
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    const bool v6 = ::getsockname(static_cast<int>(socketDescriptor),
                                  reinterpret_cast<sockaddr*>(&address), &length) == 0 &&
                    address.ss_family == AF_INET6;
    socket.assign(v6 ? tcp::v6() : tcp::v4(), static_cast<int>(socketDescriptor), ec);
    if (ec) {
      ::close(static_cast<int>(socketDescriptor));
      return;
    }
    core->serve(std::move(socket));
  });
}

// The raw Core pointer in this and the other posted calls holds because the destructor joins the
// I/O thread before core_ is released. The call returns without waiting for the closes.
void ChatSocketEndpoint::closeAll(int code, const QString& reason) {
  asio::post(core_->context, [core = core_.get(), code, text = reason.toStdString()] {
    core->forEachSession([&](ServerSession& session) { session.closeWith(code, text); });
  });
}

void ChatSocketEndpoint::closeAllWithoutCode() {
  asio::post(core_->context, [core = core_.get()] {
    core->forEachSession([](ServerSession& session) { session.closeWithoutCode(); });
  });
}

void ChatSocketEndpoint::dropAll() {
  asio::post(core_->context, [core = core_.get()] {
    core->forEachSession([](ServerSession& session) { session.drop(); });
  });
}

// Applies to open sockets and, through the stored flag, to later ones. Pausing holds back all
// incoming data, so turns go unanswered as well.
void ChatSocketEndpoint::setAnswerPings(bool answer) {
  asio::post(core_->context, [core = core_.get(), answer] {
    core->answerPings = answer;
    core->forEachSession([answer](ServerSession& session) { session.setPaused(!answer); });
  });
}

void ChatSocketEndpoint::setAnswerTurns(bool answer) {
  asio::post(core_->context, [core = core_.get(), answer] { core->answerTurns = answer; });
}

void ChatSocketEndpoint::setReplyDelay(std::chrono::milliseconds delay) {
  asio::post(core_->context, [core = core_.get(), delay] { core->replyDelay = delay; });
}

void ChatSocketEndpoint::setReplySpread(std::chrono::milliseconds spread) {
  asio::post(core_->context, [core = core_.get(), spread] { core->replySpread = spread; });
}

void ChatSocketEndpoint::stallNextAnswer() {
  asio::post(core_->context, [core = core_.get()] { core->stallNextAnswer = true; });
}

void ChatSocketEndpoint::closeAtNextTurnEnd(int code, const QString& reason,
                                            ChatSocketCloseManner manner) {
  asio::post(core_->context, [core = core_.get(), code, text = reason.toStdString(), manner] {
    core->closeAtTurnEnd = Core::TurnEndClose{code, text, manner};
  });
}

void ChatSocketEndpoint::sendToAll(const QByteArray& bytes, bool binary) {
  asio::post(core_->context, [core = core_.get(), bytes, binary] {
    core->forEachSession([&](ServerSession& session) { session.send(bytes, binary); });
  });
}

void ChatSocketEndpoint::setDropOnOpen(bool drop) {
  asio::post(core_->context, [core = core_.get(), drop] { core->dropOnOpen = drop; });
}

void ChatSocketEndpoint::closeThenResetAll(int code, const QString& reason) {
  asio::post(core_->context, [core = core_.get(), code, text = reason.toStdString()] {
    core->forEachSession([&](ServerSession& session) { session.closeThenReset(code, text); });
  });
}

void ChatSocketEndpoint::floodAll(std::function<QByteArray(int)> make, int count) {
  asio::post(core_->context, [core = core_.get(), make = std::move(make), count] {
    core->forEachSession([&](ServerSession& session) { session.flood(make, count); });
  });
}

void ChatSocketEndpoint::setHandshakeDelay(std::chrono::milliseconds delay) {
  asio::post(core_->context, [core = core_.get(), delay] { core->handshakeDelay = delay; });
}

// Stays in force for later sockets until it is set to none.
void ChatSocketEndpoint::setCloseOnOpen(std::optional<int> code, const QString& reason) {
  asio::post(core_->context, [core = core_.get(), code, text = reason.toStdString()] {
    core->closeOnOpenCode = code;
    core->closeOnOpenReason = text;
  });
}

std::vector<ChatSocketHandshake> ChatSocketEndpoint::handshakes() const {
  std::lock_guard lock(core_->mutex);
  return core_->handshakes;
}

int ChatSocketEndpoint::handshakeCount() const {
  std::lock_guard lock(core_->mutex);
  return static_cast<int>(core_->handshakes.size());
}

int ChatSocketEndpoint::openSocketCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->openSockets;
}

std::vector<QByteArray> ChatSocketEndpoint::receivedFrames() const {
  std::lock_guard lock(core_->mutex);
  return core_->received;
}

std::vector<ChatSocketClientClose> ChatSocketEndpoint::clientCloses() const {
  std::lock_guard lock(core_->mutex);
  return core_->clientCloses;
}

// Counts completed writes of text, binary and flood frames; close frames are not included.
int ChatSocketEndpoint::sentFrameCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->sentFrames;
}

int ChatSocketEndpoint::turnEndCloseCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->turnEndCloses;
}

int ChatSocketEndpoint::stalledAnswerCount() const {
  std::lock_guard lock(core_->mutex);
  return core_->stalledAnswers;
}

// Leaves openSockets alone: it follows live sockets, and resetting it would make later closes take
// it below zero.
void ChatSocketEndpoint::clearObservations() {
  std::lock_guard lock(core_->mutex);
  core_->sentFrames = 0;
  core_->turnEndCloses = 0;
  core_->stalledAnswers = 0;
  core_->handshakes.clear();
  core_->received.clear();
  core_->clientCloses.clear();
}

}  // namespace solvane::lesson
