#include "app/classroom/websocket_channel.h"

#include "app/classroom/deferred_write_error_stream.h"
#include "app/classroom/socket_io_thread.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QCoro/QCoroSignal>
#include <QPointer>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <deque>
#include <type_traits>

namespace solvane::app {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// The I/O side of one socket. Every member function runs on the socket thread; what it reports
// is posted to its channel on the GUI thread, in order, and dropped once the channel is gone.
class ClientSession {
 public:
  explicit ClientSession(WebSocketChannel& channel)
      : poster_(channel.poster_), channel_(&channel), backlog_(channel.backlog_) {}
  virtual ~ClientSession() = default;
  virtual void start() = 0;
  virtual void send(QByteArray frame) = 0;
  virtual void close(int code, std::string reason) = 0;
  virtual void abort() = 0;
  // The GUI thread has worked through enough of the received frames to take more.
  virtual void resumeReading() = 0;
  // The program is quitting: closing may take no longer than the timing's bound at quit.
  virtual void quit() = 0;

 protected:
  void reportOpen(QString error) {
    poster_.post([channel = channel_, error] {
      if (!error.isEmpty()) channel->ended_ = true;
      emit channel->openFinished(error);
    });
  }
  void reportFrame(QByteArray frame) {
    backlog_->add(frame.size());
    report({WebSocketChannel::Incoming::Kind::frame, std::move(frame), {}, {}, {}});
  }
  void reportEnd(std::optional<int> code, std::optional<QString> reason) {
    report({WebSocketChannel::Incoming::Kind::ended, {}, code, std::move(reason), {}});
  }
  void reportFailure(QString error) {
    report({WebSocketChannel::Incoming::Kind::failed, {}, {}, {}, std::move(error)});
  }
  // Too many received bytes wait for the GUI thread: read no more until it asks.
  bool backlogFull() const { return backlog_->isFull(); }

 private:
  void report(WebSocketChannel::Incoming item) {
    poster_.post([channel = channel_, item = std::move(item)]() mutable {
      channel->receive(std::move(item));
    });
  }

  ThreadPoster poster_;
  // Touched only by work the poster runs, which never runs after the channel is gone.
  WebSocketChannel* channel_;
  std::shared_ptr<IncomingBacklog> backlog_;
};

namespace {

using PlainWs = websocket::stream<DeferredWriteErrorStream>;
using TlsWs = websocket::stream<beast::ssl_stream<DeferredWriteErrorStream>>;

constexpr std::size_t kMaxIncomingMessage = 16 * 1024 * 1024;

struct SessionParams {
  std::string host;
  std::string port;
  std::string hostHeader;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  SocketTiming timing;
};

template <class Ws>
class ClientSessionImpl final : public ClientSession,
                                public std::enable_shared_from_this<ClientSessionImpl<Ws>> {
  static constexpr bool kTls = std::is_same_v<Ws, TlsWs>;

  struct Outgoing {
    enum class Kind { data, ping, close } kind;
    std::string bytes;
    int code = 0;
  };

 public:
  ClientSessionImpl(asio::io_context& context, asio::ssl::context* tls, SessionParams params,
                    WebSocketChannel& channel)
      : ClientSession(channel),
        params_(std::move(params)),
        resolver_(context),
        ws_(makeStream(context, tls)),
        openTimer_(context),
        pingTimer_(context),
        drainTimer_(context),
        quitTimer_(context) {}

  void start() override {
    auto self = this->shared_from_this();
    openTimer_.expires_after(params_.timing.openTimeout);
    openTimer_.async_wait([self](beast::error_code ec) {
      if (ec || self->openReported_) return;
      self->timedOut_ = true;
      self->dropLink();
    });
    resolver_.async_resolve(params_.host, params_.port,
                            [self](beast::error_code ec, tcp::resolver::results_type results) {
                              self->onResolved(ec, std::move(results));
                            });
  }

  void send(QByteArray frame) override {
    if (ended_ || closeQueued_ || !open_ || transport().writeError()) return;
    queue_.push_back({Outgoing::Kind::data, frame.toStdString(), 0});
    writeNext();
  }

  void close(int code, std::string reason) override {
    if (ended_ || closeQueued_) return;
    closeQueued_ = true;
    if (!open_) {
      abort();
      return;
    }
    queue_.push_back({Outgoing::Kind::close, std::move(reason), code});
    writeNext();
  }

  void resumeReading() override {
    if (!readPaused_ || ended_ || backlogFull()) return;
    readPaused_ = false;
    readNext();
  }

  void abort() override {
    aborted_ = true;
    ended_ = true;
    openTimer_.cancel();
    pingTimer_.cancel();
    drainTimer_.cancel();
    quitTimer_.cancel();
    dropLink();
  }

  void quit() override {
    if (quitting_ || ended_) return;
    quitting_ = true;
    if (closeInFlight_ || draining_) boundClosingAtQuit();
  }

 private:
  static Ws makeStream(asio::io_context& context, asio::ssl::context* tls) {
    if constexpr (kTls) {
      return Ws(context, *tls);
    } else {
      (void)tls;
      return Ws(context);
    }
  }

  // The TCP stream under the WebSocket (and under TLS, when there is TLS).
  DeferredWriteErrorStream& transport() {
    if constexpr (kTls) {
      return ws_.next_layer().next_layer();
    } else {
      return ws_.next_layer();
    }
  }

  void dropLink() {
    resolver_.cancel();
    beast::error_code ignored;
    auto& socket = beast::get_lowest_layer(ws_).socket();
    if (socket.is_open()) {
      socket.shutdown(tcp::socket::shutdown_both, ignored);
      socket.close(ignored);
    }
  }

  void failOpen(const std::string& error) {
    if (openReported_) return;
    openReported_ = true;
    ended_ = true;
    openTimer_.cancel();
    dropLink();
    if (aborted_) return;
    reportOpen(timedOut_ ? QStringLiteral("Connecting timed out after %1 ms")
                               .arg(params_.timing.openTimeout.count())
                         : QString::fromStdString(error));
  }

  void onResolved(beast::error_code ec, tcp::resolver::results_type results) {
    if (ec || timedOut_ || aborted_) return failOpen("Failed host lookup: " + ec.message());
    auto self = this->shared_from_this();
    beast::get_lowest_layer(ws_).async_connect(
        results, [self](beast::error_code connectError, const tcp::endpoint&) {
          self->onConnected(connectError);
        });
  }

  void onConnected(beast::error_code ec) {
    if (ec || timedOut_ || aborted_) return failOpen("Connection failed: " + ec.message());
    // Frames are small and interactive: send them at once rather than coalesce them.
    beast::error_code ignored;
    beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true), ignored);
    if constexpr (kTls) {
      auto& tlsStream = ws_.next_layer();
      // SSL_set_tlsext_host_name, without the macro's C cast.
      if (!SSL_ctrl(tlsStream.native_handle(), SSL_CTRL_SET_TLSEXT_HOSTNAME,
                    TLSEXT_NAMETYPE_host_name, const_cast<char*>(params_.host.c_str()))) {
        return failOpen("Cannot set the TLS server name");
      }
      tlsStream.set_verify_mode(asio::ssl::verify_peer);
      tlsStream.set_verify_callback(asio::ssl::host_name_verification(params_.host));
      auto self = this->shared_from_this();
      tlsStream.async_handshake(asio::ssl::stream_base::client,
                                [self](beast::error_code tlsError) { self->onSecured(tlsError); });
    } else {
      onSecured({});
    }
  }

  void onSecured(beast::error_code ec) {
    if (ec || timedOut_ || aborted_) return failOpen("TLS handshake failed: " + ec.message());
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = params_.timing.closeTimeout;
    timeouts.idle_timeout = websocket::stream_base::none();
    timeouts.keep_alive_pings = false;
    ws_.set_option(timeouts);
    ws_.read_message_max(kMaxIncomingMessage);
    ws_.set_option(websocket::stream_base::decorator(
        [headers = params_.headers](websocket::request_type& request) {
          request.set(http::field::user_agent, "Solvane");
          for (const auto& [name, value] : headers) request.set(name, value);
        }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong) awaitingPong_ = false;
      if (kind == websocket::frame_type::close) peerClosed_ = true;
    });
    auto self = this->shared_from_this();
    ws_.async_handshake(
        response_, params_.hostHeader, params_.target,
        [self](beast::error_code handshakeError) { self->onHandshake(handshakeError); });
  }

  void onHandshake(beast::error_code ec) {
    if (ec || timedOut_ || aborted_) {
      if (ec == websocket::error::upgrade_declined) {
        return failOpen("Connection was not upgraded to websocket (HTTP " +
                        std::to_string(response_.result_int()) + ")");
      }
      return failOpen("Handshake failed: " + ec.message());
    }
    openReported_ = true;
    open_ = true;
    openTimer_.cancel();
    reportOpen(QString());
    readNext();
    schedulePing();
  }

  void readNext() {
    auto self = this->shared_from_this();
    ws_.async_read(buffer_, [self](beast::error_code ec, std::size_t) { self->onRead(ec); });
  }

  void onRead(beast::error_code ec) {
    if (ec) return onReadEnded(ec);
    if (ws_.got_binary()) {
      const auto data = buffer_.cdata();
      reportFrame(
          QByteArray(static_cast<const char*>(data.data()), static_cast<qsizetype>(data.size())));
    }
    buffer_.consume(buffer_.size());
    // Once a write failed the peer can send no more, so what is left to read is bounded.
    if (backlogFull() && !transport().writeError()) {
      readPaused_ = true;
      return;
    }
    readNext();
  }

  void onReadEnded(beast::error_code ec) {
    ended_ = true;
    open_ = false;
    pingTimer_.cancel();
    drainTimer_.cancel();
    if (aborted_ || reported_) return;
    // The peer's close frame decides, even when the link broke while answering it (a service
    // that resets the connection right after its close frame).
    if (ec == websocket::error::closed || peerClosed_) return reportClosed();
    // Our own closing handshake is under way: its completion reports the end.
    if (closeInFlight_) return;
    reported_ = true;
    dropLink();
    if (pongMissing_) {
      reportFailure(QStringLiteral("WebSocketException: No pong within %1 ms")
                        .arg(params_.timing.pingInterval.count()));
    } else {
      reportTransportFailure(ec);
    }
  }

  // The first failure of the link tells what went wrong: a failed write of ours, else this.
  void reportTransportFailure(beast::error_code ec) {
    const beast::error_code first = transport().writeError() ? transport().writeError() : ec;
    reportFailure(QStringLiteral("WebSocketException: ") + QString::fromStdString(first.message()));
  }

  void onCloseDone(beast::error_code ec) {
    closeInFlight_ = false;
    drainTimer_.cancel();
    quitTimer_.cancel();
    if (aborted_ || reported_) return;
    if (!ec || ec == websocket::error::closed || peerClosed_) return reportClosed();
    reported_ = true;
    dropLink();
    reportTransportFailure(ec);
  }

  // The peer's close frame arrived: it holds the code and reason.
  void reportClosed() {
    reported_ = true;
    dropLink();
    const auto& reason = ws_.reason();
    if (reason.code == websocket::close_code::none) {
      reportEnd(std::nullopt, std::nullopt);
    } else {
      reportEnd(
          static_cast<int>(reason.code),
          QString::fromUtf8(reason.reason.data(), static_cast<qsizetype>(reason.reason.size())));
    }
  }

  void schedulePing() {
    auto self = this->shared_from_this();
    pingTimer_.expires_after(params_.timing.pingInterval);
    pingTimer_.async_wait([self](beast::error_code ec) {
      if (ec || self->ended_) return;
      // While reading waits for the GUI thread no pong can be seen; the link is judged again
      // once reading resumes.
      if (self->readPaused_) {
        self->awaitingPong_ = false;
        self->schedulePing();
        return;
      }
      if (self->awaitingPong_) {
        self->pongMissing_ = true;
        self->dropLink();
        return;
      }
      self->awaitingPong_ = true;
      if (!self->closeQueued_) {
        self->queue_.push_back({Outgoing::Kind::ping, {}, 0});
        self->writeNext();
      }
      self->schedulePing();
    });
  }

  void writeNext() {
    if (writing_ || queue_.empty() || ended_ || transport().writeError()) return;
    writing_ = true;
    auto self = this->shared_from_this();
    auto done = [self](beast::error_code ec, std::size_t = 0) { self->onWritten(ec); };
    Outgoing& item = queue_.front();
    switch (item.kind) {
      case Outgoing::Kind::data:
        ws_.binary(true);
        ws_.async_write(asio::buffer(item.bytes), done);
        break;
      case Outgoing::Kind::ping:
        ws_.async_ping({}, [done](beast::error_code ec) { done(ec); });
        break;
      case Outgoing::Kind::close: {
        websocket::close_reason reason;
        reason.code = static_cast<std::uint16_t>(item.code);
        reason.reason = item.bytes;
        closeInFlight_ = true;
        if (quitting_) boundClosingAtQuit();
        ws_.async_close(reason, [self](beast::error_code ec) {
          self->writing_ = false;
          self->queue_.clear();
          self->onCloseDone(ec);
        });
        break;
      }
    }
  }

  void onWritten(beast::error_code ec) {
    writing_ = false;
    if (!queue_.empty()) queue_.pop_front();
    if (ec) {
      // The read side learns of the broken link and reports it.
      queue_.clear();
      return;
    }
    if (transport().writeError()) return onWriteFailed();
    writeNext();
  }

  // A write failed: the link is broken, but what the peer sent before it broke may still wait
  // to be read, above all a close frame, whose code decides how the socket ended. Nothing more
  // goes out; reading goes on, even past the backlog mark, until the read side ends, which on a
  // broken link is soon. The close timeout bounds it all the same.
  void onWriteFailed() {
    queue_.clear();
    if (draining_ || ended_) return;
    draining_ = true;
    pingTimer_.cancel();
    auto self = this->shared_from_this();
    drainTimer_.expires_after(params_.timing.closeTimeout);
    drainTimer_.async_wait([self](beast::error_code ec) {
      if (!ec && !self->ended_) self->dropLink();
    });
    if (quitting_) boundClosingAtQuit();
    if (readPaused_) {
      readPaused_ = false;
      readNext();
    }
  }

  // The closing handshake (or the drain after a failed write) ends within the bound at quit:
  // past it the link is dropped, which ends the socket as a failure.
  void boundClosingAtQuit() {
    auto self = this->shared_from_this();
    quitTimer_.expires_after(params_.timing.closeTimeoutAtQuit);
    quitTimer_.async_wait([self](beast::error_code ec) {
      if (!ec && !self->reported_) self->dropLink();
    });
  }

  SessionParams params_;
  tcp::resolver resolver_;
  Ws ws_;
  asio::steady_timer openTimer_;
  asio::steady_timer pingTimer_;
  asio::steady_timer drainTimer_;
  asio::steady_timer quitTimer_;
  http::response<http::string_body> response_;
  beast::flat_buffer buffer_;
  std::deque<Outgoing> queue_;
  bool writing_ = false;
  bool open_ = false;
  bool openReported_ = false;
  bool timedOut_ = false;
  bool aborted_ = false;
  bool ended_ = false;
  bool closeQueued_ = false;
  bool closeInFlight_ = false;
  bool reported_ = false;
  bool awaitingPong_ = false;
  bool pongMissing_ = false;
  bool peerClosed_ = false;
  bool readPaused_ = false;
  bool draining_ = false;
  bool quitting_ = false;
};

std::optional<SessionParams> sessionParams(const QUrl& url, const SocketTiming& timing,
                                           std::vector<std::pair<std::string, std::string>> headers,
                                           bool* tls) {
  const QString scheme = url.scheme().toLower();
  if (scheme != QLatin1String("ws") && scheme != QLatin1String("wss")) return std::nullopt;
  if (url.host().isEmpty()) return std::nullopt;
  *tls = scheme == QLatin1String("wss");
  const int defaultPort = *tls ? 443 : 80;
  const int port = url.port(defaultPort);
  SessionParams params;
  params.host = url.host(QUrl::FullyEncoded).toStdString();
  // An IPv6 literal is bracketed in the host header but not for the lookup.
  std::string lookupHost = params.host;
  if (lookupHost.size() > 2 && lookupHost.front() == '[' && lookupHost.back() == ']') {
    lookupHost = lookupHost.substr(1, lookupHost.size() - 2);
  }
  const bool ipv6 = url.host().contains(QLatin1Char(':'));
  const std::string authority = ipv6 ? "[" + lookupHost + "]" : lookupHost;
  params.hostHeader = port == defaultPort ? authority : authority + ":" + std::to_string(port);
  params.host = lookupHost;
  params.port = std::to_string(port);
  QString target = url.path(QUrl::FullyEncoded);
  if (target.isEmpty()) target = QStringLiteral("/");
  if (url.hasQuery()) target += QLatin1Char('?') + url.query(QUrl::FullyEncoded);
  params.target = target.toStdString();
  params.headers = std::move(headers);
  params.timing = timing;
  return params;
}

}  // namespace

WebSocketChannel::WebSocketChannel(std::shared_ptr<SocketIoThread> io) : io_(std::move(io)) {
  if (QCoreApplication* application = QCoreApplication::instance()) {
    connect(application, &QCoreApplication::aboutToQuit, this, &WebSocketChannel::quitting);
  }
}

void WebSocketChannel::quitting() {
  if (!session_) return;
  asio::post(io_->context(), [session = session_] { session->quit(); });
}

WebSocketChannel::~WebSocketChannel() {
  poster_.close();
  if (session_) {
    asio::post(io_->context(), [session = std::move(session_)] { session->abort(); });
  }
}

void WebSocketChannel::send(const QByteArray& frame) {
  if (ended_ || !session_) return;
  asio::post(io_->context(), [session = session_, frame] { session->send(frame); });
}

void WebSocketChannel::close(int code, const QString& reason) {
  if (ended_ || !session_) return;
  asio::post(io_->context(), [session = session_, code, text = reason.toStdString()] {
    session->close(code, text);
  });
}

void WebSocketChannel::startDelivery() {
  if (delivering_) return;
  delivering_ = true;
  poster_.post([this] { deliverKept(); });
}

void WebSocketChannel::receive(Incoming item) {
  kept_.push_back(std::move(item));
  if (delivering_) deliverKept();
}

void WebSocketChannel::deliverKept() {
  // A slot may let go of the last owner of this channel.
  const QPointer<WebSocketChannel> alive(this);
  while (alive && !kept_.empty()) {
    Incoming item = std::move(kept_.front());
    kept_.pop_front();
    switch (item.kind) {
      case Incoming::Kind::frame:
        if (backlog_->release(item.frame.size())) resumeReading();
        if (!ended_) emit binaryReceived(item.frame);
        break;
      case Incoming::Kind::ended:
        if (ended_) break;
        ended_ = true;
        emit ended(item.closeCode, item.closeReason);
        break;
      case Incoming::Kind::failed:
        if (ended_) break;
        ended_ = true;
        emit failed(item.error);
        break;
    }
  }
}

void WebSocketChannel::holdReading(bool held) {
  backlog_->setHeld(held);
  if (!held) resumeReading();
}

void WebSocketChannel::resumeReading() {
  if (!session_) return;
  asio::post(io_->context(), [session = session_] { session->resumeReading(); });
}

void WebSocketChannel::abort() {
  ended_ = true;
  if (!session_) return;
  asio::post(io_->context(), [session = session_] { session->abort(); });
}

namespace {

// TLS settings that trust exactly `trustedRootsPem`; none when OpenSSL cannot make them.
std::shared_ptr<asio::ssl::context> makeTlsContext(const QList<QByteArray>& trustedRootsPem) {
  try {
    auto tls = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    tls->set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                     asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                     asio::ssl::context::no_tlsv1_1);
    // No default verify paths: they follow OpenSSL's own environment (SSL_CERT_FILE), which the
    // REST client does not, and both must trust the same authorities.
    beast::error_code ignored;
    for (const QByteArray& pem : trustedRootsPem) {
      tls->add_certificate_authority(
          asio::buffer(pem.constData(), static_cast<std::size_t>(pem.size())), ignored);
    }
    return tls;
  } catch (const std::exception&) {
    return nullptr;
  }
}

}  // namespace

WebSocketConnector::WebSocketConnector(SocketTiming timing, TrustedRootsRead trustedRootsPem)
    : timing_(timing),
      io_(std::make_shared<SocketIoThread>()),
      readTrustedRoots_(std::move(trustedRootsPem)) {}

WebSocketConnector::~WebSocketConnector() { io_->stop(); }

QFuture<std::shared_ptr<asio::ssl::context>> WebSocketConnector::tlsContext() {
  if (!tls_) {
    QFuture<QList<QByteArray>> pem =
        readTrustedRoots_ ? readTrustedRoots_() : QtFuture::makeReadyFuture(QList<QByteArray>());
    tls_ = pem.then(QtFuture::Launch::Async, &makeTlsContext);
  }
  return *tls_;
}

QCoro::Task<Result<std::shared_ptr<WebSocketChannel>>> WebSocketConnector::open(
    SocketOpenRequest request) {
  using R = Result<std::shared_ptr<WebSocketChannel>>;
  bool tls = false;
  auto params = sessionParams(request.url, timing_, std::move(request.headers), &tls);
  if (!params) {
    co_return R::error(makeError("WebSocketException", "Unsupported socket address"));
  }
  std::shared_ptr<asio::ssl::context> tlsSettings;
  if (tls) {
    // Made off the UI thread at the first wss open; later opens find them made.
    const Lifetime::Watch alive = lifetime_.watch();
    auto making = tlsContext();
    tlsSettings = co_await making;
    if (alive.ended()) co_return R::error(makeError("WebSocketException", "Connector closed"));
    if (!tlsSettings) co_return R::error(makeError("WebSocketException", "TLS is not available"));
  }
  auto channel = std::shared_ptr<WebSocketChannel>(new WebSocketChannel(io_));
  if (tls) {
    channel->session_ = std::make_shared<ClientSessionImpl<TlsWs>>(
        io_->context(), tlsSettings.get(), std::move(*params), *channel);
  } else {
    channel->session_ = std::make_shared<ClientSessionImpl<PlainWs>>(io_->context(), nullptr,
                                                                     std::move(*params), *channel);
  }
  asio::post(io_->context(), [session = channel->session_] { session->start(); });
  const QString error = co_await qCoro(channel.get(), &WebSocketChannel::openFinished);
  if (!error.isEmpty()) {
    co_return R::error(makeError("WebSocketException", error.toStdString()));
  }
  co_return R::ok(std::move(channel));
}

}  // namespace solvane::app
