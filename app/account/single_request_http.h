#pragma once

#include <QByteArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace solvane::app {

// A network client under which every HTTP and HTTPS request travels exactly once, on a
// connection of its own. Qt's own engine sends a request again on a new connection when the
// first one closes before the answer, so a dropped login-code request would reach the service
// twice (a second SMS) and a call meant to fail could succeed; here a connection that ends
// without a whole answer fails the request. Redirects are not followed: a 3xx answer is the
// answer. Other schemes go to Qt's engine.
class SingleRequestNetworkAccessManager : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice* body) override;
};

// Reads one HTTP/1.1 answer from the bytes of its connection, however they are cut up. The
// work of each read is linear in its bytes, and everything a service controls is bounded: the
// size of every head (interim heads and the chunked trailer included), the number of header
// lines, the length of a chunk's size line and the number of chunks. The body's total size is
// the caller's to bound (it takes the body as it comes).
class HttpAnswerReader final {
 public:
  static constexpr qsizetype kMaxHeadSize = 64 * 1024;
  static constexpr qsizetype kMaxHeaderLines = 512;
  static constexpr qsizetype kMaxChunkLine = 4096;
  static constexpr qint64 kMaxChunks = 65536;

  struct Head {
    int status = 0;
    QByteArray reason;
    // In the order first seen; the values of a repeated name are joined with ", ".
    std::vector<std::pair<QByteArray, QByteArray>> headers;
    std::optional<qint64> contentLength;
  };
  // A failure of the body is one of the connection (a code below Qt's HTTP-status codes), so
  // that a caller never takes the part read so far for the answer.
  struct Failure {
    QNetworkReply::NetworkError code;
    QString text;
  };

  // The answer to a HEAD request has no body, whatever its head says.
  explicit HttpAnswerReader(bool headRequest = false) : headRequest_(headRequest) {}

  // Takes bytes received after those before.
  void read(QByteArrayView bytes);
  // The connection has ended: an answer that runs until the close is complete now, any other
  // unfinished answer fails.
  void readEnd();

  // The final (not 1xx) head, once it has been read; given out once.
  std::optional<Head> takeHead() { return std::exchange(head_, std::nullopt); }
  // The body bytes read since the last call.
  QByteArray takeBody() { return std::exchange(body_, {}); }
  bool isComplete() const { return complete_; }
  const std::optional<Failure>& failure() const { return failure_; }

 private:
  enum class Framing { none, length, chunked, untilClose };

  bool finished() const { return complete_ || failure_.has_value(); }
  void fail(QNetworkReply::NetworkError code, QString text);
  // Reads one head; answers whether reading goes on.
  bool readHead(QByteArrayView head);
  bool readBody();
  bool readChunk();
  qsizetype unread() const { return incoming_.size() - position_; }
  qint64 take(qint64 count);
  void compact();

  const bool headRequest_;
  QByteArray incoming_;
  qsizetype position_ = 0;      // read position in incoming_
  qsizetype searchedUpTo_ = 0;  // how far incoming_ was searched for the head's end
  qsizetype headBytes_ = 0;     // bytes of the heads read so far
  qsizetype trailerBytes_ = 0;
  qint64 chunks_ = 0;
  bool headRead_ = false;
  Framing framing_ = Framing::none;
  qint64 remaining_ = 0;
  bool awaitingChunkEnd_ = false;
  bool lastChunkSeen_ = false;
  bool complete_ = false;
  std::optional<Failure> failure_;
  std::optional<Head> head_;
  QByteArray body_;
};

}  // namespace solvane::app
