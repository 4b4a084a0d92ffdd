#pragma once

#include "tools/lesson_service/connection_router.h"
#include "tools/lesson_service/rest_handlers.h"
#include "tools/lesson_service/service_json.h"

#include <QAbstractHttpServer>
#include <QDateTime>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::lesson {

struct ListenOptions {
  QHostAddress address = QHostAddress::LocalHost;
  quint16 port = 8765;      // 0 picks a free port
  QString certificatePath;  // PEM; with keyPath, the service speaks TLS
  QString keyPath;
};

// The local lesson service: the REST calls of the app under "/api" with one seeded pupil, the
// presigned upload target and the update feed "/appcast.xml", on one port.
//
// WebSocket endpoints (the lesson socket) hook in with setWebSocketUpgradeHandler(): every
// connection whose request asks for a WebSocket upgrade is handed to it as a socket descriptor
// with the request still unread (over TLS, the plain end of a loopback link that carries the
// decrypted stream); the handler checks the "authorization" header with isValidAuthorization()
// and the "ct" query with isValidConnectionToken().
class LessonService final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LessonService)

 public:
  static constexpr std::size_t kRecordedRequests = 200;

  explicit LessonService(QObject* parent = nullptr);
  ~LessonService() override;

  // Starts listening; answers the port, or none with a message in `error`.
  std::optional<quint16> listen(const ListenOptions& options, QString* error = nullptr);

  quint16 port() const { return port_; }
  bool usesTls() const { return tls_; }
  // "http://<listening address>:<port>" (or https with TLS); a service listening on every
  // address is reached through 127.0.0.1.
  QString baseAddress() const;

  QAbstractHttpServer& http();

  using UpgradeHandler = std::function<void(qintptr descriptor)>;
  // Set before listen(); the handler takes ownership of each descriptor it is given.
  void setWebSocketUpgradeHandler(UpgradeHandler handler);
  ServiceState& state() { return state_; }
  const ServiceState& state() const { return state_; }

  static constexpr int kLessonMinutes = 45;
  // The seeded pupil's lesson starts at `start` (whole seconds) and lasts `length` (whole
  // seconds, at least one). By default it starts a minute after the service and lasts
  // kLessonMinutes.
  void scheduleLesson(const QDateTime& start,
                      std::chrono::seconds length = std::chrono::minutes(kLessonMinutes));
  // The pupil's next lesson starts `after` the scheduled one ends and lasts as long (none: the
  // pupil has no next lesson, as by default). After the scheduled lesson's end the pre-check
  // answers the next lesson, or NO_SCHEDULE when there is none.
  void setNextLesson(std::optional<std::chrono::seconds> after);

  // The session token check (a token without the "Token " prefix).
  bool isValidToken(const QString& token) const;
  // The check of a whole "authorization" value ("Token <token>"); answers the account id.
  std::optional<std::int64_t> accountForAuthorization(const QByteArray& headerValue) const;
  bool isValidAuthorization(const QByteArray& headerValue) const {
    return accountForAuthorization(headerValue).has_value();
  }
  // A lesson-socket connection token issued by the pre-check and still valid.
  bool isValidConnectionToken(const QString& token) const;
  std::optional<std::int64_t> accountForConnectionToken(const QString& token) const;

  std::optional<QString> lastSmsCode(const QString& phone) const;
  // The most recent requests, oldest first.
  std::vector<ServiceRequest> requests() const;
  void clearRequests() { requests_.clear(); }

  // A test control: the next `count` REST requests are read up to `point` (the head, or the
  // head and the body) and their connection closed without an answer. Call after listen().
  void dropNextRequests(ConnectionRouter::RequestDrop point, int count = 1);
  // How many requests were dropped so.
  int droppedRequestCount() const;

  // Where console lines go (stdout by default).
  void setConsole(std::function<void(const QString&)> console);

  // Runs one request through the REST dispatch.
  ServiceResponse dispatch(const ServiceRequest& request);

 private:
  class HttpFront;
  std::unique_ptr<HttpFront> http_;
  ServiceState state_;
  std::deque<ServiceRequest> requests_;
  UpgradeHandler upgradeHandler_;
  ConnectionRouter* router_ = nullptr;  // owned by the HTTP server once listening
  QHostAddress address_ = QHostAddress::LocalHost;
  quint16 port_ = 0;
  bool tls_ = false;
};

}  // namespace solvane::lesson
