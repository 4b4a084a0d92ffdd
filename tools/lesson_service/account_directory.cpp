/*
 * Keeps the pupils' accounts, sessions, SMS codes and connection tokens in ordered maps in memory,
 * with the caller passing in the time wherever age matters. A sign-in looks an account up by phone
 * or registers one, then opens a session whose token later requests present. Changes to accounts,
 * sessions or codes end in stateChanged(), after the maps are updated, so a listener can write out
 * the new state. stateJson() and restoreState() turn that state into JSON and back. The pointers
 * and references handed out lead into the maps and last until the entry is erased or a state is
 * restored.
 */
#include "tools/lesson_service/account_directory.h"

#include <QRandomGenerator>
#include <QRegularExpression>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace solvane::lesson {

// Each round adds one 32-bit number as eight hexadecimal digits, so five rounds give 40. The zero
// padding keeps the length fixed: 0xab becomes "000000ab".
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

// Seeds one account under an id just below the initial nextId_, so the first registered pupil
// cannot collide with it. A later restoreState() replaces this account along with the rest.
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

// The map is keyed by id, so a phone lookup scans the accounts in ascending id order and answers
// the first match, or null.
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

// Adds an account without looking for one that already has the number, so the caller checks
// accountByPhone() first. A number ending in 5678 gets the name "学员5678". No password is set,
// which leaves the SMS code as the way in.
const Account& AccountDirectory::registerPhone(const QString& phone) {
  static const char* const kColours[] = {"#F5A623", "#7ED321", "#BD10E0", "#50E3C2", "#D0021B"};
  Account account;
  account.id = nextId_++;
  account.phone = phone;
  account.name = QStringLiteral("学员") + phone.right(4);
  account.backgroundColor =
      QString::fromLatin1(kColours[QRandomGenerator::global()->bounded(int(std::size(kColours)))]);
  // The reference binds to the map's element, not to the local `account`, so it stays valid after
  // the return.
  const Account& registered = accounts_[account.id] = account;
  stateChanged();
  return registered;
}

// Sessions and connection tokens refer to the account by id only, so they are erased with it.
// Pointers to the account or its sessions dangle afterwards.
void AccountDirectory::deleteAccount(std::int64_t id) {
  accounts_.erase(id);
  std::erase_if(sessions_, [&](const auto& entry) { return entry.second.accountId == id; });
  std::erase_if(connectionTokens_, [&](const auto& entry) { return entry.second.accountId == id; });
  stateChanged();
}

const Session& AccountDirectory::openSession(std::int64_t accountId) {
  // Earlier sessions are marked, not erased, so that checkAuthorization() can tell a device that
  // was signed out by another sign-in from one with an unknown token.
  for (auto& [token, session] : sessions_) {
    if (session.accountId == accountId) session.replaced = true;
  }
  Session session;
  session.token = randomToken();
  session.accountId = accountId;
  session.clientId = QStringLiteral("client-") + randomToken().left(12);
  const Session& opened = sessions_[session.token] = session;
  stateChanged();
  return opened;
}

// Narrows the header down step by step: absent or blank is missing, a wrong prefix is malformed,
// and a token without a session is unknown. The session is filled in for a replaced token too, so
// callers must go by `state` and not by the pointers.
AccountDirectory::TokenCheck AccountDirectory::checkAuthorization(
    const std::optional<QByteArray>& headerValue) const {
  TokenCheck check;
  if (!headerValue || headerValue->trimmed().isEmpty()) return check;
  // Trimming comes before the prefix test, so a bare "Token " loses its space and counts as
  // malformed. The prefix is case-sensitive.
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
  // A session can name an account that is not there, since restoreState() does not match the two
  // lists against each other. Such a token is reported as unknown, so a valid state always comes
  // with an account.
  if (!check.account) check.state = TokenState::unknown;
  return check;
}

bool AccountDirectory::isValidToken(const QString& token) const {
  auto it = sessions_.find(token);
  return it != sessions_.end() && !it->second.replaced && accountById(it->second.accountId);
}

std::optional<QString> AccountDirectory::issueSmsCode(const QString& phone, const QDateTime& now) {
  auto it = smsCodes_.find(phone);
  // The wait is measured from the last issue, whether or not that code was used: after 59 seconds
  // the request is refused, after 60 it is granted.
  if (it != smsCodes_.end() && it->second.issuedAt.secsTo(now) < kSmsResendSeconds) {
    return std::nullopt;
  }
  // The number lies between 0 and 999999 and is padded to six digits, so 42 becomes "000042".
  const QString code = QStringLiteral("%1").arg(QRandomGenerator::system()->bounded(1000000), 6, 10,
                                                QLatin1Char('0'));
  // Overwrites the number's earlier entry, so only the newest code can match.
  smsCodes_[phone] = SmsCode{code, now, false};
  stateChanged();
  return code;
}

bool AccountDirectory::consumeSmsCode(const QString& phone, const QString& code,
                                      const QDateTime& now) {
  auto it = smsCodes_.find(phone);
  // A code is still accepted at an age of exactly 300 seconds and refused at 301.
  if (it == smsCodes_.end() || it->second.used || it->second.code != code ||
      it->second.issuedAt.secsTo(now) > kSmsValiditySeconds) {
    return false;
  }
  // The entry is marked used instead of being erased, because issueSmsCode() still needs its time
  // for the resend interval and lastSmsCode() still reads it.
  it->second.used = true;
  stateChanged();
  return true;
}

std::optional<QString> AccountDirectory::lastSmsCode(const QString& phone) const {
  auto it = smsCodes_.find(phone);
  if (it == smsCodes_.end()) return std::nullopt;
  return it->second.code;
}

QString AccountDirectory::issueConnectionToken(std::int64_t accountId, const QDateTime& now) {
  // Expired tokens are dropped whenever a new one is issued, which keeps the map from growing
  // without end. stateChanged() is not called, as these tokens are not part of stateJson().
  std::erase_if(connectionTokens_, [&](const auto& entry) { return entry.second.expiresAt < now; });
  const QString token = randomToken();
  connectionTokens_[token] = ConnectionToken{accountId, now.addSecs(kConnectionTokenSeconds)};
  return token;
}

bool AccountDirectory::isValidConnectionToken(const QString& token, const QDateTime& now) const {
  return accountForConnectionToken(token, now).has_value();
}

// Looks the token up without using it up, so it can be presented again until it expires. The exact
// moment of expiry still counts as valid, matching the test in issueConnectionToken().
std::optional<std::int64_t> AccountDirectory::accountForConnectionToken(
    const QString& token, const QDateTime& now) const {
  auto it = connectionTokens_.find(token);
  if (it == connectionTokens_.end() || it->second.expiresAt < now) return std::nullopt;
  if (!accountById(it->second.accountId)) return std::nullopt;
  return it->second.accountId;
}

// The password is left out of this record, unlike in stateJson(). Absent optional texts are
// written as null, so the keys are always present.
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

namespace {

// restoreState() accepts this number alone, so changing it makes states written before the change
// unreadable.
constexpr int kStateVersion = 1;

Json textOrNull(const std::optional<QString>& value) {
  return value ? Json(value->toStdString()) : Json(nullptr);
}

// A missing key or a value of another type throws, which restoreState() catches and turns into its
// error text.
QString text(const Json& json, const char* key) {
  return QString::fromStdString(json.at(key).get<std::string>());
}

// A whole number that fits: a fraction, or a number beyond the 64-bit range (1e300, an unsigned
// one too large), is refused rather than converted.
std::int64_t integer(const Json& json, const char* key) {
  const Json& value = json.at(key);
  // The JSON library counts unsigned values as integers too, so 9223372036854775808, one above the
  // signed maximum, passes the first test and needs the second. 1.0 is stored as a fraction and
  // fails the first.
  if (!value.is_number_integer() ||
      (value.is_number_unsigned() &&
       value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))) {
    throw std::out_of_range(std::string("\"") + key + "\" is not a whole number in range");
  }
  return value.get<std::int64_t>();
}

// Null means no value, but the key itself must exist: at() throws without it.
std::optional<QString> optionalText(const Json& json, const char* key) {
  const Json& value = json.at(key);
  if (value.is_null()) return std::nullopt;
  return QString::fromStdString(value.get<std::string>());
}

}  // namespace

Json AccountDirectory::stateJson() const {
  Json accounts = Json::array();
  for (const auto& [id, account] : accounts_) {
    accounts.push_back({{"id", account.id},
                        {"phone", account.phone.toStdString()},
                        {"password", textOrNull(account.password)},
                        {"name", account.name.toStdString()},
                        {"avatarUrl", textOrNull(account.avatarUrl)},
                        {"backgroundColor", account.backgroundColor.toStdString()},
                        {"isBound", account.isBound},
                        {"lessonCount", account.lessonCount},
                        {"rankTitle", textOrNull(account.rankTitle)},
                        {"hasSchedule", account.hasSchedule}});
  }
  Json sessions = Json::array();
  for (const auto& [token, session] : sessions_) {
    sessions.push_back({{"token", session.token.toStdString()},
                        {"accountId", session.accountId},
                        {"clientId", session.clientId.toStdString()},
                        {"replaced", session.replaced}});
  }
  Json codes = Json::array();
  for (const auto& [phone, code] : smsCodes_) {
    codes.push_back({{"phone", phone.toStdString()},
                     {"code", code.code.toStdString()},
                     {"issuedAt", code.issuedAt.toString(Qt::ISODateWithMs).toStdString()},
                     {"used", code.used}});
  }
  // nextId is saved as well, because it cannot be derived from the accounts: if 10002 was the last
  // one registered and is deleted, the next pupil still gets 10003.
  return {{"version", kStateVersion},
          {"nextId", nextId_},
          {"accounts", std::move(accounts)},
          {"sessions", std::move(sessions)},
          {"smsCodes", std::move(codes)}};
}

bool AccountDirectory::restoreState(const Json& state, QString* error) {
  // Everything is read into local maps first, so a failure halfway through leaves the members
  // untouched.
  std::map<std::int64_t, Account> accounts;
  std::map<QString, Session> sessions;
  std::map<QString, SmsCode> codes;
  std::int64_t nextId = 0;
  try {
    if (integer(state, "version") != kStateVersion) {
      if (error) *error = QStringLiteral("unknown version %1").arg(integer(state, "version"));
      return false;
    }
    nextId = integer(state, "nextId");
    for (const Json& entry : state.at("accounts")) {
      Account account;
      account.id = integer(entry, "id");
      account.phone = text(entry, "phone");
      account.password = optionalText(entry, "password");
      account.name = text(entry, "name");
      account.avatarUrl = optionalText(entry, "avatarUrl");
      account.backgroundColor = text(entry, "backgroundColor");
      account.isBound = entry.at("isBound").get<bool>();
      account.lessonCount = integer(entry, "lessonCount");
      account.rankTitle = optionalText(entry, "rankTitle");
      account.hasSchedule = entry.at("hasSchedule").get<bool>();
      // registerPhone() assigns nextId_ without checking whether it is taken, so an id at or above
      // it could later be overwritten. With nextId 10003, ids up to 10002 pass.
      if (account.id >= nextId) throw std::out_of_range("an account id is not below nextId");
      accounts[account.id] = account;
    }
    for (const Json& entry : state.at("sessions")) {
      Session session;
      session.token = text(entry, "token");
      session.accountId = integer(entry, "accountId");
      session.clientId = text(entry, "clientId");
      session.replaced = entry.at("replaced").get<bool>();
      if (session.token.isEmpty()) throw std::out_of_range("a session without a token");
      sessions[session.token] = session;
    }
    for (const Json& entry : state.at("smsCodes")) {
      SmsCode code;
      code.code = text(entry, "code");
      code.issuedAt = QDateTime::fromString(text(entry, "issuedAt"), Qt::ISODateWithMs);
      code.used = entry.at("used").get<bool>();
      // Text that cannot be parsed gives an invalid time instead of an exception, so it is checked
      // here; the age tests on codes depend on a real time.
      if (!code.issuedAt.isValid()) throw std::out_of_range("an SMS code without a valid time");
      codes[text(entry, "phone")] = code;
    }
  } catch (const std::exception& failure) {
    if (error) *error = QString::fromUtf8(failure.what());
    return false;
  }
  // Nothing was refused, so the new state takes over in one go. Connection tokens are cleared
  // because they were issued against the previous accounts. stateChanged() is not called.
  accounts_ = std::move(accounts);
  sessions_ = std::move(sessions);
  smsCodes_ = std::move(codes);
  connectionTokens_.clear();
  nextId_ = nextId;
  return true;
}

}  // namespace solvane::lesson
