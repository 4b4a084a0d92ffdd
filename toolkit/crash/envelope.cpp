/*
 * Checks and splits a project address, then wraps a stored event in the text form that is posted
 * to it. ProjectAddress::parse() yields the parts from which envelopeUrl() and authHeaderValue()
 * build the request, while envelopeOf() builds the body. Unusable input gives an empty optional
 * rather than an exception.
 */
#include "toolkit/crash/envelope.h"

#include "toolkit/core/json_reader.h"

#include <QRegularExpression>

namespace solvane::crash {
namespace {

constexpr int kProtocolVersion = 7;

// Without indentation the JSON stays on one line, and line breaks inside strings are escaped, so
// the envelope's own breaks remain unambiguous. Invalid UTF-8 is replaced instead of throwing.
std::string line(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

std::optional<ProjectAddress> ProjectAddress::parse(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid()) return std::nullopt;
  const QString scheme = url.scheme();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) return std::nullopt;
  if (url.userName().isEmpty() || url.host().isEmpty() || url.hasQuery() || url.hasFragment()) {
    return std::nullopt;
  }
  // The whole path has to match: "/42" gives project "42", while "/42/", "/a/42" and an empty path
  // are refused.
  static const QRegularExpression projectPath(
      QRegularExpression::anchoredPattern("/([0-9]{1,18})"));
  const QRegularExpressionMatch match = projectPath.match(url.path());
  if (!match.hasMatch()) return std::nullopt;
  return ProjectAddress{scheme,       url.userName(),    url.host(),
                        url.port(-1), match.captured(1), address};
}

bool ProjectAddress::namesAService() const {
  // "host.invalid." is the same name as "host.invalid": the root's dot is only written out.
  QString name = host;
  while (name.endsWith(QLatin1Char('.'))) name.chop(1);
  // The dot in the suffix matters: "reports.invalid" is caught, "notinvalid" is not, and the bare
  // "invalid" needs the comparison of its own.
  return name.compare(QLatin1String("invalid"), Qt::CaseInsensitive) != 0 &&
         !name.endsWith(QLatin1String(".invalid"), Qt::CaseInsensitive);
}

QUrl ProjectAddress::envelopeUrl() const {
  QUrl url;
  url.setScheme(scheme);
  url.setHost(host);
  if (port >= 0) url.setPort(port);
  url.setPath(QStringLiteral("/api/%1/envelope/").arg(project));
  return url;
}

QByteArray ProjectAddress::authHeaderValue(const QString& client) const {
  return QStringLiteral("Sentry sentry_version=%1, sentry_client=%2, sentry_key=%3")
      .arg(kProtocolVersion)
      .arg(client, publicKey)
      .toUtf8();
}

bool isWellFormedEvent(const nlohmann::ordered_json& event) {
  if (!event.is_object()) return false;
  // An absent field passes, but one that is present with null fails, since null is neither a
  // string, an object nor an array.
  const auto has = [&event](const char* key, bool (nlohmann::ordered_json::*is)() const noexcept) {
    const auto field = event.find(key);
    return field == event.end() || ((*field).*is)();
  };
  using J = nlohmann::ordered_json;
  return has("event_id", &J::is_string) && has("type", &J::is_string) &&
         has("level", &J::is_string) && has("timestamp", &J::is_string) &&
         has("release", &J::is_string) && has("user", &J::is_object) &&
         has("contexts", &J::is_object) && has("feedback", &J::is_object) &&
         has("breadcrumbs", &J::is_array) && has("exception", &J::is_object);
}

std::optional<QByteArray> envelopeOf(const nlohmann::ordered_json& event,
                                     const ProjectAddress& address, const QString& sentAt) {
  // Copying and printing a value recurse once per level.
  if (!nestsWithin(event, kMaxEventNesting) || !isWellFormedEvent(event)) return std::nullopt;
  nlohmann::ordered_json header = nlohmann::ordered_json::object();
  if (event.contains("event_id") && event["event_id"].is_string()) {
    header["event_id"] = event["event_id"];
  }
  header["dsn"] = address.text.toStdString();
  header["sent_at"] = sentAt.toStdString();

  // Works on a copy, so the feedback can be placed under "contexts" without changing the caller's
  // event.
  nlohmann::ordered_json payload = event;
  std::string type = "event";
  const auto givenType = event.find("type");
  if (givenType != event.end() && givenType->is_string() && *givenType == "feedback" &&
      event.contains("feedback")) {
    type = "feedback";
    // Indexing a missing "contexts" creates it as null, which this turns into an object.
    if (!payload["contexts"].is_object()) payload["contexts"] = nlohmann::ordered_json::object();
    payload["contexts"]["feedback"] = event["feedback"];
  }
  const std::string body = line(payload);
  // The length counts the bytes of the body without the line break after it: {"a":1} gives 7.
  const nlohmann::ordered_json item = {{"type", type}, {"length", body.size()}};
  return QByteArray::fromStdString(line(header) + "\n" + line(item) + "\n" + body + "\n");
}

}  // namespace solvane::crash
