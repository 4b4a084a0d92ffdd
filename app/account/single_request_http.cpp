#include "app/account/single_request_http.h"

#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>

namespace solvane::app {
namespace {

// An answer's head larger than this is not one.
constexpr qsizetype kMaxHeadSize = 64 * 1024;
constexpr QByteArrayView kLineEnd = "\r\n";

QByteArray verbOf(QNetworkAccessManager::Operation operation, const QNetworkRequest& request) {
  switch (operation) {
    case QNetworkAccessManager::HeadOperation: return "HEAD";
    case QNetworkAccessManager::GetOperation: return "GET";
    case QNetworkAccessManager::PutOperation: return "PUT";
    case QNetworkAccessManager::PostOperation: return "POST";
    case QNetworkAccessManager::DeleteOperation: return "DELETE";
    case QNetworkAccessManager::CustomOperation:
      return request.attribute(QNetworkRequest::CustomVerbAttribute).toByteArray();
    case QNetworkAccessManager::UnknownOperation: break;
  }
  return "GET";
}

// One request and its answer over HTTP/1.1 on a connection of its own.
class SingleRequestReply final : public QNetworkReply {
 public:
  SingleRequestReply(QNetworkAccessManager::Operation operation, const QNetworkRequest& request,
                     QByteArray body, QObject* parent)
      : QNetworkReply(parent), verb_(verbOf(operation, request)), body_(std::move(body)) {
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Signals only once the caller holds the reply.
    QTimer::singleShot(0, this, [this] { start(); });
  }

  void abort() override { fail(OperationCanceledError, QStringLiteral("Operation canceled")); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return content_.size() - readPosition_ + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::min<qint64>(maxSize, content_.size() - readPosition_);
    if (count <= 0) return done_ ? -1 : 0;
    std::memcpy(data, content_.constData() + readPosition_, static_cast<std::size_t>(count));
    readPosition_ += count;
    if (readPosition_ == content_.size()) {
      content_.clear();
      readPosition_ = 0;
    }
    return count;
  }

 private:
  enum class Framing { none, length, chunked, untilClose };

  void start() {
    if (done_) return;
    const QUrl address = url();
    const bool tls = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (tls) {
      auto* secure = new QSslSocket(this);
      secure->setSslConfiguration(request().sslConfiguration());
      QObject::connect(secure, &QSslSocket::encrypted, this, [this] { sendRequest(); });
      socket_ = secure;
    } else {
      socket_ = new QTcpSocket(this);
      QObject::connect(socket_, &QTcpSocket::connected, this, [this] { sendRequest(); });
    }
    QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
    QObject::connect(socket_, &QTcpSocket::disconnected, this, [this] { onClosed(); });
    QObject::connect(socket_, &QAbstractSocket::errorOccurred, this,
                     [this](QAbstractSocket::SocketError error) { onSocketError(error); });
    const int timeout = request().transferTimeout();
    if (timeout > 0) {
      idle_.setSingleShot(true);
      idle_.setInterval(timeout);
      QObject::connect(&idle_, &QTimer::timeout, this,
                       [this] { fail(TimeoutError, QStringLiteral("Connection timed out")); });
      idle_.start();
    }
    const quint16 port = static_cast<quint16>(address.port(tls ? 443 : 80));
    if (tls) {
      static_cast<QSslSocket*>(socket_)->connectToHostEncrypted(address.host(), port);
    } else {
      socket_->connectToHost(address.host(), port);
    }
  }

  void sendRequest() {
    const QUrl address = url();
    QByteArray target = address.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty()) target = "/";
    if (address.hasQuery()) target += '?' + address.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = address.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':')) host = '[' + host + ']';
    const bool tls = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const int defaultPort = tls ? 443 : 80;
    if (address.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(address.port());

    QByteArray head = verb_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request().rawHeaderList()) {
      const QByteArray lower = name.toLower();
      if (lower == "host" || lower == "content-length" || lower == "connection") continue;
      head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    if (!body_.isEmpty() || verb_ == "POST" || verb_ == "PUT") {
      head += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
    }
    head += "Connection: close\r\n\r\n";
    touch();
    socket_->write(head + body_);
    body_.clear();
  }

  void touch() {
    if (idle_.interval() > 0 && !done_) idle_.start();
  }

  void onReadyRead() {
    touch();
    incoming_ += socket_->readAll();
    parse();
  }

  void onClosed() {
    if (done_) return;
    incoming_ += socket_->readAll();
    parse();
    if (done_) return;
    if (headRead_ && framing_ == Framing::untilClose) return complete();
    fail(RemoteHostClosedError, QStringLiteral("Connection closed before the answer was complete"));
  }

  void onSocketError(QAbstractSocket::SocketError error) {
    if (done_) return;
    switch (error) {
      case QAbstractSocket::RemoteHostClosedError: return onClosed();
      case QAbstractSocket::ConnectionRefusedError:
        return fail(ConnectionRefusedError, socket_->errorString());
      case QAbstractSocket::HostNotFoundError:
        return fail(HostNotFoundError, socket_->errorString());
      case QAbstractSocket::SocketTimeoutError: return fail(TimeoutError, socket_->errorString());
      case QAbstractSocket::SslHandshakeFailedError:
        return fail(SslHandshakeFailedError, socket_->errorString());
      default: return fail(UnknownNetworkError, socket_->errorString());
    }
  }

  void parse() {
    const QPointer<SingleRequestReply> alive(this);
    while (!done_ && !headRead_) {
      const qsizetype end = incoming_.indexOf("\r\n\r\n");
      if (end < 0) {
        if (incoming_.size() > kMaxHeadSize) {
          fail(ProtocolFailure, QStringLiteral("Answer head too large"));
        }
        return;
      }
      if (!readHead(incoming_.left(end))) return;
      incoming_.remove(0, end + 4);
    }
    const qsizetype before = content_.size();
    while (!done_ && readBody()) {
    }
    if (!alive || done_) return;
    if (content_.size() != before) emit readyRead();
  }

  // One head of the answer; an interim (1xx) head is passed over.
  bool readHead(const QByteArray& head) {
    const QList<QByteArray> lines = head.split('\n');
    const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
    bool numeric = false;
    const int status = statusLine.value(1).toInt(&numeric);
    if (!statusLine.value(0).startsWith("HTTP/1.") || !numeric || status < 100 || status > 999) {
      fail(ProtocolFailure, QStringLiteral("Not an HTTP answer"));
      return false;
    }
    if (status < 200) return true;
    std::optional<qint64> length;
    bool chunked = false;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray line = lines[i].trimmed();
      const qsizetype colon = line.indexOf(':');
      if (colon <= 0) continue;
      const QByteArray name = line.left(colon).trimmed();
      const QByteArray value = line.mid(colon + 1).trimmed();
      const QByteArray lower = name.toLower();
      if (lower == "content-length") {
        bool valid = false;
        const qint64 parsed = value.toLongLong(&valid);
        if (!valid || parsed < 0 || (length && *length != parsed)) {
          fail(ProtocolFailure, QStringLiteral("Invalid Content-Length"));
          return false;
        }
        length = parsed;
      } else if (lower == "transfer-encoding") {
        chunked = value.toLower().contains("chunked");
      }
      const QByteArray earlier = rawHeader(name);
      setRawHeader(name, earlier.isEmpty() ? value : earlier + ", " + value);
    }
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, status);
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute,
                 QString::fromLatin1(statusLine.mid(2).join(' ')));
    headRead_ = true;
    if (verb_ == "HEAD" || status == 204 || status == 304) {
      framing_ = Framing::none;
    } else if (chunked) {
      framing_ = Framing::chunked;
    } else if (length) {
      framing_ = Framing::length;
      remaining_ = *length;
      setHeader(QNetworkRequest::ContentLengthHeader, *length);
    } else {
      framing_ = Framing::untilClose;
    }
    const QPointer<SingleRequestReply> alive(this);
    emit metaDataChanged();
    if (!alive) return false;
    if (framing_ == Framing::none || (framing_ == Framing::length && remaining_ == 0)) {
      complete();
      return false;
    }
    return true;
  }

  // Takes what it can of the body from the received bytes; answers whether to look again.
  bool readBody() {
    switch (framing_) {
      case Framing::none: return false;
      case Framing::untilClose:
        content_ += incoming_;
        incoming_.clear();
        return false;
      case Framing::length: {
        const qint64 take = std::min<qint64>(remaining_, incoming_.size());
        content_ += incoming_.left(take);
        incoming_.remove(0, take);
        remaining_ -= take;
        if (remaining_ == 0) complete();
        return false;
      }
      case Framing::chunked: return readChunk();
    }
    return false;
  }

  bool readChunk() {
    if (remaining_ > 0) {
      const qint64 take = std::min<qint64>(remaining_, incoming_.size());
      content_ += incoming_.left(take);
      incoming_.remove(0, take);
      remaining_ -= take;
      if (remaining_ > 0) return false;
      awaitingChunkEnd_ = true;
    }
    if (awaitingChunkEnd_) {
      if (incoming_.size() < 2) return false;
      if (!incoming_.startsWith(kLineEnd)) {
        fail(UnknownNetworkError, QStringLiteral("Malformed chunk"));
        return false;
      }
      incoming_.remove(0, 2);
      awaitingChunkEnd_ = false;
    }
    const qsizetype lineEnd = incoming_.indexOf(kLineEnd);
    if (lineEnd < 0) {
      if (incoming_.size() > kMaxHeadSize) {
        fail(UnknownNetworkError, QStringLiteral("Malformed chunk"));
      }
      return false;
    }
    if (lastChunkSeen_) {
      // The trailer: header lines up to an empty one.
      incoming_.remove(0, lineEnd + 2);
      if (lineEnd == 0) complete();
      return !done_;
    }
    bool valid = false;
    const qint64 size =
        incoming_.left(lineEnd).split(';').value(0).trimmed().toLongLong(&valid, 16);
    if (!valid || size < 0) {
      fail(UnknownNetworkError, QStringLiteral("Malformed chunk"));
      return false;
    }
    incoming_.remove(0, lineEnd + 2);
    if (size == 0) {
      lastChunkSeen_ = true;
    } else {
      remaining_ = size;
    }
    return true;
  }

  void complete() {
    if (done_) return;
    done_ = true;
    idle_.stop();
    if (socket_) socket_->abort();
    setFinished(true);
    emit finished();
  }

  void fail(NetworkError code, const QString& text) {
    if (done_) return;
    done_ = true;
    idle_.stop();
    if (socket_) socket_->abort();
    setError(code, text);
    const QPointer<SingleRequestReply> alive(this);
    emit errorOccurred(code);
    if (!alive) return;
    setFinished(true);
    emit finished();
  }

  QByteArray verb_;
  QByteArray body_;
  QTcpSocket* socket_ = nullptr;
  QTimer idle_;
  QByteArray incoming_;
  QByteArray content_;
  qint64 readPosition_ = 0;
  Framing framing_ = Framing::none;
  qint64 remaining_ = 0;
  bool headRead_ = false;
  bool awaitingChunkEnd_ = false;
  bool lastChunkSeen_ = false;
  bool done_ = false;
};

}  // namespace

QNetworkReply* SingleRequestNetworkAccessManager::createRequest(Operation operation,
                                                                const QNetworkRequest& request,
                                                                QIODevice* body) {
  const QString scheme = request.url().scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    return QNetworkAccessManager::createRequest(operation, request, body);
  }
  return new SingleRequestReply(operation, request, body ? body->readAll() : QByteArray(), this);
}

}  // namespace solvane::app
