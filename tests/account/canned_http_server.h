/*
 * Collects each connection's bytes until the headers and the announced body are complete, then
 * records the request, writes the prepared answer and closes the connection. While holding,
 * finished requests are parked by socket instead, and releasing them answers each with whatever is
 * set by then. It all runs on Qt signals, so the event loop must turn for anything to be served.
 */
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

namespace solvane::app::testing {

// A loopback HTTP server that answers every request with the same canned bytes and keeps the
// raw requests it received, for answers the lesson service never gives.
class CannedHttpServer final : public QObject {
 public:
  explicit CannedHttpServer(QByteArray answer) : answer_(std::move(answer)) {
    // Port 0 lets the system choose a free one, which port() then reports.
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, &CannedHttpServer::accept);
  }

  static QByteArray answer(int status, const QByteArray& contentType, const QByteArray& body,
                           const QByteArray& extraHeaders = {}) {
    QByteArray text = "HTTP/1.1 " + QByteArray::number(status) + " Canned\r\n";
    if (!contentType.isEmpty()) text += "Content-Type: " + contentType + "\r\n";
    // Inserted as is, so each extra header must bring its own line end.
    text += extraHeaders;
    text += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n";
    return text + body;
  }

  // What later requests are answered with.
  void setAnswer(QByteArray answer) { answer_ = std::move(answer); }
  // While holding, complete requests wait unanswered until released (with the answer then set).
  void setHolding(bool holding) { holding_ = holding; }
  void releaseHeld() {
    for (const QPointer<QTcpSocket>& socket : held_) {
      // The client may have gone while waiting; its socket is then deleted and the pointer reads
      // null.
      if (socket) answerOn(socket);
    }
    held_.clear();
  }
  quint16 port() const { return server_.serverPort(); }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }
  const QList<QByteArray>& requests() const { return requests_; }

 private:
  void accept() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
      connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }
  }

  void serve(QTcpSocket* socket) {
    QByteArray& buffer = pending_[socket];
    buffer += socket->readAll();
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(end).split('\n')) {
      // The name with its colon is 15 characters long. Without this header the length stays 0 and
      // the blank line completes the request.
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    }
    // With the blank line at 50 and a length of 10, 64 bytes are needed.
    if (buffer.size() < end + 4 + length) return;
    // Copied before the removal below, as buffer refers into that map.
    requests_.append(buffer);
    pending_.remove(socket);
    if (holding_) {
      held_.append(socket);
      return;
    }
    answerOn(socket);
  }

  void answerOn(QTcpSocket* socket) {
    socket->write(answer_);
    // Closes after the pending bytes are written.
    socket->disconnectFromHost();
  }

  QTcpServer server_;
  QByteArray answer_;
  QList<QByteArray> requests_;
  QHash<QTcpSocket*, QByteArray> pending_;
  bool holding_ = false;
  QList<QPointer<QTcpSocket>> held_;
};

}  // namespace solvane::app::testing
