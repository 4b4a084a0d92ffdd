#include "tools/lesson_service/account_directory.h"

#include <QRandomGenerator>
#include <QRegularExpression>

namespace solvane::lesson {

QString randomToken() {
  QString token;
  for (int i = 0; i < 5; ++i) {
    token +=
        QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  }
  return token;
}

bool isValidPhone(const QString& phone) {
  static const QRegularExpression pattern(QStringLiteral("^[1-9]\\d{10}$"));
  return pattern.match(phone).hasMatch();
}

AccountDirectory::AccountDirectory() {
  Account pupil;
  pupil.id = kSeededId;
  pupil.phone = QString::fromLatin1(kSeededPhone);
  pupil.password = QString::fromLatin1(kSeededPassword);
  pupil.name = QStringLiteral("小明");
  pupil.backgroundColor = QStringLiteral("#4A90E2");
  pupil.isBound = true;
  pupil.lessonCount = 12;
  pupil.rankTitle = QStringLiteral("学习之星");
  pupil.hasSchedule = true;
  accounts_[pupil.id] = pupil;
}

const Account* AccountDirectory::accountByPhone(const QString& phone) const {
  for (const auto& [id, account] : accounts_) {
    if (account.phone == phone) return &account;
  }
  return nullptr;
}

const Account* AccountDirectory::accountById(std::int64_t id) const {
  auto it = accounts_.find(id);
  return it == accounts_.end() ? nullptr : &it->second;
}

const Account& AccountDirectory::registerPhone(const QString& phone) {
  static const char* const kColours[] = {"#F5A623", "#7ED321", "#BD10E0", "#50E3C2", "#D0021B"};
  Account account;
  account.id = nextId_++;
  account.phone = phone;
  account.name = QStringLiteral("学员") + phone.right(4);
  account.backgroundColor =
      QString::fromLatin1(kColours[QRandomGenerator::global()->bounded(int(std::size(kColours)))]);
  return accounts_[account.id] = account;
}

void AccountDirectory::deleteAccount(std::int64_t id) {
  accounts_.erase(id);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.accountId == id; });
  std::erase_if(connectionTokens_, [&](const auto& entry) { return entry.second.accountId == id; });
}

const Session& AccountDirectory::openSession(std::int64_t accountId) {
  for (auto& [token, session] : sessions_) {
    if (session.accountId == accountId) session.replaced = true;
  }
  Session session;
  session.token = randomToken();
  session.accountId = accountId;
  session.clientId = QStringLiteral("client-") + randomToken().left(12);
  return sessions_[session.token] = session;
}

AccountDirectory::TokenCheck AccountDirectory::checkAuthorization(
    const std::optional<QByteArray>& headerValue) const {
  TokenCheck check;
  if (!headerValue || headerValue->trimmed().isEmpty()) return check;
  const QByteArray value = headerValue->trimmed();
  if (!value.startsWith("Token ")) {
    check.state = TokenState::malformed;
    return check;
  }
  const QString token = QString::fromLatin1(value.mid(6)).trimmed();
  auto it = sessions_.find(token);
  if (token.isEmpty() || it == sessions_.end()) {
    check.state = TokenState::unknown;
    return check;
  }
  check.session = &it->second;
  check.account = accountById(it->second.accountId);
  check.state = it->second.replaced ? TokenState::replaced : TokenState::valid;
  if (!check.account) check.state = TokenState::unknown;
  return check;
}

bool AccountDirectory::isValidToken(const QString& token) const {
  auto it = sessions_.find(token);
  return it != sessions_.end() && !it->second.replaced && accountById(it->second.accountId);
}

std::optional<QString> AccountDirectory::issueSmsCode(const QString& phone, const QDateTime& now) {
  auto it = smsCodes_.find(phone);
  if (it != smsCodes_.end() && it->second.issuedAt.secsTo(now) < kSmsResendSeconds) {
    return std::nullopt;
  }
  const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                                QLatin1Char('0'));
  smsCodes_[phone] = SmsCode{code, now, false};
  return code;
}

bool AccountDirectory::consumeSmsCode(const QString& phone, const QString& code,
                                      const QDateTime& now) {
  auto it = smsCodes_.find(phone);
  if (it == smsCodes_.end() || it->second.used || it->second.code != code ||
      it->second.issuedAt.secsTo(now) > kSmsValiditySeconds) {
    return false;
  }
  it->second.used = true;
  return true;
}

std::optional<QString> AccountDirectory::lastSmsCode(const QString& phone) const {
  auto it = smsCodes_.find(phone);
  if (it == smsCodes_.end()) return std::nullopt;
  return it->second.code;
}

QString AccountDirectory::issueConnectionToken(std::int64_t accountId, const QDateTime& now) {
  std::erase_if(connectionTokens_, [&](const auto& entry) { return entry.second.expiresAt < now; });
  const QString token = randomToken();
  connectionTokens_[token] = ConnectionToken{accountId, now.addSecs(kConnectionTokenSeconds)};
  return token;
}

bool AccountDirectory::isValidConnectionToken(const QString& token, const QDateTime& now) const {
  return accountForConnectionToken(token, now).has_value();
}

std::optional<std::int64_t> AccountDirectory::accountForConnectionToken(
    const QString& token, const QDateTime& now) const {
  auto it = connectionTokens_.find(token);
  if (it == connectionTokens_.end() || it->second.expiresAt < now) return std::nullopt;
  if (!accountById(it->second.accountId)) return std::nullopt;
  return it->second.accountId;
}

Json AccountDirectory::userJson(const Account& account, const Session& session) {
  auto textOrNull = [](const std::optional<QString>& v) {
    return v ? Json(v->toStdString()) : Json(nullptr);
  };
  Json json = Json::object();
  json["id"] = account.id;
  json["avatarUrl"] = textOrNull(account.avatarUrl);
  json["name"] = account.name.toStdString();
  json["phone"] = account.phone.toStdString();
  json["backgroundColor"] = account.backgroundColor.toStdString();
  json["clientId"] = session.clientId.toStdString();
  json["token"] = session.token.toStdString();
  json["isBound"] = account.isBound;
  json["lessonCount"] = account.lessonCount;
  json["rankTitle"] = textOrNull(account.rankTitle);
  return json;
}

}  // namespace solvane::lesson
