#pragma once

#include "tools/lesson_service/service_json.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace solvane::lesson {

struct Account {
  std::int64_t id = 0;
  QString phone;
  std::optional<QString> password;
  QString name;
  std::optional<QString> avatarUrl;
  QString backgroundColor;  // "#RRGGBB"
  bool isBound = false;
  std::int64_t lessonCount = 0;
  std::optional<QString> rankTitle;
  bool hasSchedule = false;
};

struct Session {
  QString token;
  std::int64_t accountId = 0;
  QString clientId;
  bool replaced = false;  // a later sign-in of the same account took over
};

// The service's accounts, sessions, one-time SMS codes and lesson-socket connection tokens.
// One pupil is seeded; signing in by SMS code with an unknown number registers a new pupil.
// Each account has one live session: a new sign-in replaces the previous one.
class AccountDirectory final {
 public:
  static constexpr const char* kSeededPhone = "13800000001";
  static constexpr const char* kSeededPassword = "solvane2024";
  static constexpr std::int64_t kSeededId = 10001;
  static constexpr int kSmsResendSeconds = 60;
  static constexpr int kSmsValiditySeconds = 300;
  static constexpr int kConnectionTokenSeconds = 300;

  AccountDirectory();

  const Account* accountByPhone(const QString& phone) const;
  const Account* accountById(std::int64_t id) const;
  const Account& registerPhone(const QString& phone);
  void deleteAccount(std::int64_t id);

  // A new session for the account; the previous one is marked replaced.
  const Session& openSession(std::int64_t accountId);

  enum class TokenState { missing, malformed, unknown, replaced, valid };
  struct TokenCheck {
    TokenState state = TokenState::missing;
    const Session* session = nullptr;
    const Account* account = nullptr;
  };
  // Checks an "authorization" header value of the form "Token <token>".
  TokenCheck checkAuthorization(const std::optional<QByteArray>& headerValue) const;
  // Whether `token` (without the "Token " prefix) belongs to a live session.
  bool isValidToken(const QString& token) const;

  // A new six-digit code, or none while the previous one for that number is younger than the
  // resend interval.
  std::optional<QString> issueSmsCode(const QString& phone, const QDateTime& now);
  // Consumes the code when it matches and is still valid.
  bool consumeSmsCode(const QString& phone, const QString& code, const QDateTime& now);
  // The last code issued for the number (for tests and the console).
  std::optional<QString> lastSmsCode(const QString& phone) const;

  QString issueConnectionToken(std::int64_t accountId, const QDateTime& now);
  bool isValidConnectionToken(const QString& token, const QDateTime& now) const;
  std::optional<std::int64_t> accountForConnectionToken(const QString& token,
                                                        const QDateTime& now) const;

  // The user record the app reads, carrying the given session's token and client id.
  static Json userJson(const Account& account, const Session& session);

  // What outlives a restart of the service: the accounts, the sessions and the SMS codes (the
  // lesson socket's short-lived connection tokens are asked for again at each pre-check).
  Json stateJson() const;
  // Takes a state written by stateJson(); anything malformed is refused with `error` set, and
  // the directory is left as it was.
  bool restoreState(const Json& state, QString* error);
  // Called after every change of what stateJson() holds.
  std::function<void()> onStateChanged;

 private:
  void stateChanged() const {
    if (onStateChanged) onStateChanged();
  }

  struct SmsCode {
    QString code;
    QDateTime issuedAt;
    bool used = false;
  };
  struct ConnectionToken {
    std::int64_t accountId = 0;
    QDateTime expiresAt;
  };

  std::map<std::int64_t, Account> accounts_;
  std::map<QString, Session> sessions_;
  std::map<QString, SmsCode> smsCodes_;
  std::map<QString, ConnectionToken> connectionTokens_;
  std::int64_t nextId_ = kSeededId + 1;
};

// 40 random hexadecimal digits.
QString randomToken();
// A valid mainland mobile number: 11 digits, starting with 1-9.
bool isValidPhone(const QString& phone);

}  // namespace solvane::lesson
