/*
 * Carries HTTP requests over plain or TLS sockets. createRequest() makes a reply that connects
 * from the event loop, writes its request once and passes the received bytes to an
 * HttpAnswerReader. The reader finds the head, works out how the body is delimited and collects
 * it; deliver() then hands head, body and outcome to the caller as QNetworkReply signals, in that
 * order. Both sides end once: done_ in the reply, and complete_ or failure_ in the reader, make
 * later input and events do nothing.
 */
#include "app/account/single_request_http.h"

#include <QHash>
#include <QNetworkReply>
#include <QPointer>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>
#include <vector>

namespace solvane::app {
namespace {

constexpr QByteArrayView kLineEnd = "\r\n";
constexpr QByteArrayView kHeadEnd = "\r\n\r\n";

// A custom operation takes its verb from the request's attribute; an unknown one is sent as GET.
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
      : QNetworkReply(parent),
        verb_(verbOf(operation, request)),
        body_(std::move(body)),
        reader_(verb_ == "HEAD") {
    setOperation(operation);
    setRequest(request);
    setUrl(request.url());
    // Unbuffered, so that QIODevice keeps no second copy and reads come straight from content_.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    // Signals only once the caller holds the reply.
    QTimer::singleShot(0, this, [this] { start(); });
  }

  // Ends like any other failure, with errorOccurred and then finished; on a reply that has already
  // ended it does nothing.
  void abort() override { fail(OperationCanceledError, QStringLiteral("Operation canceled")); }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return content_.size() - readPosition_ + QIODevice::bytesAvailable();
  }

 protected:
  // Copies out the next unread bytes. With 10 bytes held and room for 4, three calls give 4, 4 and
  // 2, and the last empties the buffer. After that, 0 means that more may come and -1 that the
  // answer has ended.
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
  void start() {
    // The caller may have aborted between creating the reply and this first turn of the event
    // loop.
    if (done_) return;
    const QUrl address = url();
    const bool tls = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    if (tls) {
      auto* secure = new QSslSocket(this);
      secure->setSslConfiguration(request().sslConfiguration());
      // Waits for the end of the TLS handshake; connected would come before it.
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
    // Without a timeout the timer's interval stays 0, which touch() takes as none. The timer
    // starts before connecting, so it covers the connection and the handshake too.
    if (timeout > 0) {
      idle_.setSingleShot(true);
      idle_.setTimerType(Qt::PreciseTimer);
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
    // A URL without a path but with the query a=1 gives the target "/?a=1".
    if (address.hasQuery()) target += '?' + address.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = address.host(QUrl::FullyEncoded).toLatin1();
    // A colon means an IPv6 literal, which needs brackets to keep it apart from a port.
    if (host.contains(':')) host = '[' + host + ']';
    const bool tls = address.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0;
    const int defaultPort = tls ? 443 : 80;
    if (address.port(defaultPort) != defaultPort) host += ':' + QByteArray::number(address.port());

    QByteArray head = verb_ + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const QByteArray& name : request().rawHeaderList()) {
      const QByteArray lower = name.toLower();
      // These three are settled here from the URL, the body and the one-request rule; the caller's
      // own could contradict them.
      if (lower == "host" || lower == "content-length" || lower == "connection") continue;
      head += name + ": " + request().rawHeader(name) + "\r\n";
    }
    // POST and PUT state a length of 0 even without a body; other verbs state one only when they
    // carry a body.
    if (!body_.isEmpty() || verb_ == "POST" || verb_ == "PUT") {
      head += "Content-Length: " + QByteArray::number(body_.size()) + "\r\n";
    }
    // Asks the service to close after its answer, since the connection is not used again.
    head += "Connection: close\r\n\r\n";
    touch();
    socket_->write(head + body_);
    body_.clear();
  }

  // Restarts the timeout when the request is written and when bytes arrive, so it limits silence
  // and not the total time.
  void touch() {
    if (idle_.interval() > 0 && !done_) idle_.start();
  }

  void onReadyRead() {
    touch();
    reader_.read(socket_->readAll());
    deliver();
  }

  void onClosed() {
    if (done_) return;
    // Takes the bytes still in the socket before reporting the end; otherwise a whole answer could
    // count as cut off, or one that runs until the close could lose its tail.
    reader_.read(socket_->readAll());
    reader_.readEnd();
    deliver();
  }

  void onSocketError(QAbstractSocket::SocketError error) {
    if (done_) return;
    switch (error) {
      // The service closing the connection may be the normal end of an answer, so the reader
      // decides whether it was whole. The disconnected signal for the same close then finds done_
      // set.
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

  // Hands on what the reader has made of the bytes so far. A slot may abort or delete the
  // reply at every signal.
  void deliver() {
    if (done_) return;
    const QPointer<SingleRequestReply> alive(this);
    if (std::optional<HttpAnswerReader::Head> head = reader_.takeHead()) {
      for (const auto& [name, value] : head->headers) setRawHeader(name, value);
      setAttribute(QNetworkRequest::HttpStatusCodeAttribute, head->status);
      setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QString::fromLatin1(head->reason));
      if (head->contentLength)
        setHeader(QNetworkRequest::ContentLengthHeader, *head->contentLength);
      emit metaDataChanged();
      // The pointer is tested first, because done_ is a member and may not be read once a slot has
      // deleted the reply.
      if (!alive || done_) return;
    }
    const QByteArray body = reader_.takeBody();
    if (!body.isEmpty()) {
      content_ += body;
      emit readyRead();
      if (!alive || done_) return;
    }
    // Comes after the body, so bytes read before a failure still reach the caller ahead of the
    // error.
    if (const auto& failure = reader_.failure()) return fail(failure->code, failure->text);
    if (reader_.isComplete()) complete();
  }

  void complete() {
    if (done_) return;
    // Set before the socket is aborted, because abort() can emit disconnected at once and so call
    // onClosed() again.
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
    // A slot may have deleted the reply on the error signal; finished must then not be emitted.
    if (!alive) return;
    setFinished(true);
    emit finished();
  }

  QByteArray verb_;
  QByteArray body_;
  HttpAnswerReader reader_;
  // Null until start(), so an abort before that has no socket to close; owned by the reply as its
  // child.
  QTcpSocket* socket_ = nullptr;
  QTimer idle_;
  // Body bytes announced by readyRead; those before readPosition_ have already been read by the
  // caller.
  QByteArray content_;
  qint64 readPosition_ = 0;
  bool done_ = false;
};

}  // namespace

// The first outcome stands: a failure after completion or after another failure is ignored.
// Unparsed input is dropped, but a head or body bytes already read can still be taken.
void HttpAnswerReader::fail(QNetworkReply::NetworkError code, QString text) {
  if (finished()) return;
  failure_ = Failure{code, std::move(text)};
  incoming_.clear();
  position_ = 0;
}

void HttpAnswerReader::read(QByteArrayView bytes) {
  if (finished()) return;
  incoming_.append(bytes);
  // Works through the bytes with a read position; what was taken is dropped once, at the
  // end, so a read costs time linear in its bytes however they are cut up.
  while (!finished() && !headRead_) {
    // Looks for the blank line only in bytes not searched before (but the last three).
    const qsizetype from = std::max(position_, searchedUpTo_ - (kHeadEnd.size() - 1));
    // With 100 bytes searched, the search resumes at 97, as the four-byte end mark may have begun
    // in the last three.
    const qsizetype end = incoming_.indexOf(kHeadEnd, from);
    // Counts interim heads as well. After "HTTP/1.1 100 Continue" (21 bytes and the 4 of the blank
    // line), a head of 300 bytes makes 325. With no end found, everything received counts, so an
    // endless head fails without waiting for its end.
    const qsizetype headBytes = headBytes_ + (end < 0 ? incoming_.size() : end) - position_;
    if (headBytes > kMaxHeadSize) {
      fail(QNetworkReply::ProtocolFailure, QStringLiteral("Answer head too large"));
      return;
    }
    if (end < 0) {
      searchedUpTo_ = incoming_.size();
      compact();
      return;
    }
    const QByteArrayView head = QByteArrayView(incoming_).sliced(position_, end - position_);
    headBytes_ = headBytes + kHeadEnd.size();
    position_ = end + kHeadEnd.size();
    searchedUpTo_ = position_;
    // False means failed or complete without a body. True after an interim head leaves headRead_
    // unset, so the loop looks for the next head.
    if (!readHead(head)) return;
  }
  while (!finished() && readBody()) {
  }
  compact();
}

void HttpAnswerReader::readEnd() {
  if (finished()) return;
  // Only the close can mark the end of such a body. An answer with a stated length of 100 that got
  // 60 bytes falls through to the failure.
  if (headRead_ && framing_ == Framing::untilClose) {
    complete_ = true;
    return;
  }
  fail(QNetworkReply::RemoteHostClosedError,
       QStringLiteral("Connection closed before the answer was complete"));
}

void HttpAnswerReader::compact() {
  if (position_ == 0) return;
  incoming_.remove(0, position_);
  // Moves with the dropped bytes: 100 searched and 40 dropped leaves 60. It stops at 0 because
  // reading the body moves position_ beyond it.
  searchedUpTo_ = std::max<qsizetype>(0, searchedUpTo_ - position_);
  position_ = 0;
}

// Moves up to count unread bytes into the body and answers how many there were, possibly none.
qint64 HttpAnswerReader::take(qint64 count) {
  const qint64 n = std::min<qint64>(count, unread());
  body_.append(incoming_.constData() + position_, static_cast<qsizetype>(n));
  position_ += static_cast<qsizetype>(n);
  return n;
}

// One head of the answer; an interim (1xx) head is passed over.
bool HttpAnswerReader::readHead(QByteArrayView head) {
  // Works on a copy, because head points into incoming_, which fail() clears. Splitting at the
  // line feed leaves a carriage return on each line, which trimmed() removes.
  const QList<QByteArray> lines = head.toByteArray().split('\n');
  const QList<QByteArray> statusLine = lines.value(0).trimmed().split(' ');
  bool numeric = false;
  // "HTTP/1.1 404 Not Found" gives 404 here and "Not Found" as the reason below. value() answers
  // an empty text for a missing part, so a short line is refused and not read out of range.
  const int status = statusLine.value(1).toInt(&numeric);
  if (!statusLine.value(0).startsWith("HTTP/1.") || !numeric || status < 100 || status > 999) {
    fail(QNetworkReply::ProtocolFailure, QStringLiteral("Not an HTTP answer"));
    return false;
  }
  if (lines.size() - 1 > kMaxHeaderLines) {
    fail(QNetworkReply::ProtocolFailure, QStringLiteral("Answer head has too many header lines"));
    return false;
  }
  if (status < 200) return true;
  Head read;
  read.status = status;
  read.reason = statusLine.mid(2).join(' ');
  bool chunked = false;
  // Repeated names are joined here, found through a table, so that each name is stored once.
  QHash<QByteArray, std::size_t> fieldOfName;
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
      // A repeated length is accepted if it agrees: 5 and 5 pass, 5 and 6 fail.
      if (!valid || parsed < 0 || (read.contentLength && *read.contentLength != parsed)) {
        fail(QNetworkReply::ProtocolFailure, QStringLiteral("Invalid Content-Length"));
        return false;
      }
      read.contentLength = parsed;
    } else if (lower == "transfer-encoding") {
      chunked = value.toLower().contains("chunked");
    }
    // "Vary: a" followed by "vary: b" becomes one "Vary" field with "a, b"; the first spelling is
    // kept, and empty values add no comma.
    const auto known = fieldOfName.constFind(lower);
    if (known == fieldOfName.cend()) {
      fieldOfName.insert(lower, read.headers.size());
      read.headers.emplace_back(name, value);
      continue;
    }
    QByteArray& earlier = read.headers[known.value()].second;
    if (earlier.isEmpty()) {
      earlier = value;
    } else if (!value.isEmpty()) {
      earlier += ", " + value;
    }
  }
  headRead_ = true;
  // The order matters: a HEAD request or these statuses rule out a body whatever the headers say,
  // and chunked encoding takes precedence over a stated length.
  if (headRequest_ || status == 204 || status == 304) {
    framing_ = Framing::none;
  } else if (chunked) {
    framing_ = Framing::chunked;
  } else if (read.contentLength) {
    framing_ = Framing::length;
    remaining_ = *read.contentLength;
  } else {
    framing_ = Framing::untilClose;
  }
  if (framing_ != Framing::length) read.contentLength.reset();
  head_ = std::move(read);
  // With no body bytes to wait for, the answer is complete now; waiting for more input could end
  // in the timeout.
  if (framing_ == Framing::none || (framing_ == Framing::length && remaining_ == 0)) {
    complete_ = true;
    return false;
  }
  return true;
}

// Takes what it can of the body from the received bytes; answers whether to look again.
bool HttpAnswerReader::readBody() {
  switch (framing_) {
    case Framing::none: return false;
    // Never completes the answer here; readEnd() does that when the connection closes.
    case Framing::untilClose: take(unread()); return false;
    case Framing::length:
      remaining_ -= take(remaining_);
      if (remaining_ == 0) complete_ = true;
      return false;
    case Framing::chunked: return readChunk();
  }
  return false;
}

bool HttpAnswerReader::readChunk() {
  if (remaining_ > 0) {
    remaining_ -= take(remaining_);
    if (remaining_ > 0) return false;
    awaitingChunkEnd_ = true;
  }
  if (awaitingChunkEnd_) {
    // Half a line end may have arrived; awaitingChunkEnd_ stays set so that the next read checks
    // it again.
    if (unread() < kLineEnd.size()) return false;
    if (QByteArrayView(incoming_).sliced(position_, kLineEnd.size()) != kLineEnd) {
      fail(QNetworkReply::UnknownNetworkError, QStringLiteral("Malformed chunk"));
      return false;
    }
    position_ += kLineEnd.size();
    awaitingChunkEnd_ = false;
  }
  const qsizetype lineEnd = incoming_.indexOf(kLineEnd, position_);
  if (lineEnd < 0) {
    // An unfinished line is bounded as well, so a line that never ends cannot pile up in memory.
    if (unread() > (lastChunkSeen_ ? kMaxHeadSize : kMaxChunkLine)) {
      fail(QNetworkReply::UnknownNetworkError, QStringLiteral("Malformed chunk"));
    }
    return false;
  }
  const qsizetype lineLength = lineEnd - position_;
  if (lastChunkSeen_) {
    // The trailer: header lines up to an empty one, bounded like a head.
    trailerBytes_ += lineLength + kLineEnd.size();
    if (trailerBytes_ > kMaxHeadSize) {
      fail(QNetworkReply::UnknownNetworkError, QStringLiteral("Answer trailer too large"));
      return false;
    }
    position_ = lineEnd + kLineEnd.size();
    // Trailer lines are skipped and not added to the head; the empty one ends the answer.
    if (lineLength == 0) complete_ = true;
    return !complete_;
  }
  if (lineLength > kMaxChunkLine) {
    fail(QNetworkReply::UnknownNetworkError, QStringLiteral("Malformed chunk"));
    return false;
  }
  // A service dripping one-byte chunks would keep the GUI thread busy for long before the
  // body grew large; the answers are small texts that never come in so many pieces.
  if (++chunks_ > kMaxChunks) {
    fail(QNetworkReply::UnknownNetworkError, QStringLiteral("Answer in too many chunks"));
    return false;
  }
  bool valid = false;
  // The size is hexadecimal and anything after a semicolon is ignored: "1a;x=y" means 26 bytes.
  const qint64 size = QByteArrayView(incoming_)
                          .sliced(position_, lineLength)
                          .toByteArray()
                          .split(';')
                          .value(0)
                          .trimmed()
                          .toLongLong(&valid, 16);
  if (!valid || size < 0) {
    fail(QNetworkReply::UnknownNetworkError, QStringLiteral("Malformed chunk"));
    return false;
  }
  position_ = lineEnd + kLineEnd.size();
  // A size of 0 ends the data but not yet the answer, as the trailer and its empty line still
  // follow.
  if (size == 0) {
    lastChunkSeen_ = true;
  } else {
    remaining_ = size;
  }
  return true;
}

QNetworkReply* SingleRequestNetworkAccessManager::createRequest(Operation operation,
                                                                const QNetworkRequest& request,
                                                                QIODevice* body) {
  const QString scheme = request.url().scheme().toLower();
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
    return QNetworkAccessManager::createRequest(operation, request, body);
  }
  // The body is read in full here, so the reply does not need the caller's device later. The
  // manager becomes the reply's parent and deletes it if it is still there when the manager goes.
  return new SingleRequestReply(operation, request, body ? body->readAll() : QByteArray(), this);
}

}  // namespace solvane::app
