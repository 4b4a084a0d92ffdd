#include "toolkit/crash/envelope.h"

#include <QRegularExpression>

namespace solvane::crash {
namespace {

constexpr int kProtocolVersion = 7;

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
  static const QRegularExpression projectPath(
      QRegularExpression::anchoredPattern("/([0-9]{1,18})"));
  const QRegularExpressionMatch match = projectPath.match(url.path());
  if (!match.hasMatch()) return std::nullopt;
  return ProjectAddress{scheme,       url.userName(),    url.host(),
                        url.port(-1), match.captured(1), address};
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

QByteArray envelopeOf(const nlohmann::ordered_json& event, const ProjectAddress& address,
                      const QString& sentAt) {
  nlohmann::ordered_json header = nlohmann::ordered_json::object();
  if (event.contains("event_id") && event["event_id"].is_string()) {
    header["event_id"] = event["event_id"];
  }
  header["dsn"] = address.text.toStdString();
  header["sent_at"] = sentAt.toStdString();

  nlohmann::ordered_json payload = event;
  std::string type = "event";
  if (event.value("type", std::string()) == "feedback" && event.contains("feedback")) {
    type = "feedback";
    if (!payload["contexts"].is_object()) payload["contexts"] = nlohmann::ordered_json::object();
    payload["contexts"]["feedback"] = event["feedback"];
  }
  const std::string body = line(payload);
  const nlohmann::ordered_json item = {{"type", type}, {"length", body.size()}};
  return QByteArray::fromStdString(line(header) + "\n" + line(item) + "\n" + body + "\n");
}

}  // namespace solvane::crash
