/*
 * Receives crash report envelopes, keeps the recent ones in the inbox held by the shared state and
 * lists them as JSON. handleEnvelope() checks authentication, then a possible refusal, then the
 * format, and stores only what passes all three.
 */
#include "tools/lesson_service/envelope_inbox.h"
#include "tools/lesson_service/rest_handlers.h"

#include <QRegularExpression>

namespace solvane::lesson {

// Adds at the back and evicts from the front, so the oldest envelope goes first once kMaxKept is
// exceeded.
void EnvelopeInbox::keep(ReceivedEnvelope envelope) {
  received_.push_back(std::move(envelope));
  while (received_.size() > kMaxKept) received_.pop_front();
}

// The pattern must match the whole path: "/api/42/envelope/" gives "42", while the same path
// without its last slash gives nothing.
std::optional<QString> envelopeProject(const QString& path) {
  static const QRegularExpression pattern(
      QRegularExpression::anchoredPattern(QStringLiteral("/api/([0-9]{1,18})/envelope/")));
  const QRegularExpressionMatch match = pattern.match(path);
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1);
}

ServiceResponse handleEnvelope(ServiceState& state, const ServiceRequest& request) {
  const QByteArray auth = request.header("x-sentry-auth").value_or(QByteArray());
  if (!auth.contains("sentry_key=")) {
    return ServiceResponse::error(401, "missing_auth", QStringLiteral("缺少认证信息。"));
  }
  if (state.envelopes.takeRefusal()) {
    ServiceResponse busy =
        ServiceResponse::error(429, "rate_limited", QStringLiteral("请稍后再试。"));
    busy.headers.append({"Retry-After", QByteArray::number(state.envelopes.retryAfterSeconds())});
    return busy;
  }
  const QList<QByteArray> lines = request.body.split('\n');
  // Needs at least three lines, of which only the first is checked as JSON. accept() comes before
  // parse() because parse() throws on malformed text.
  if (lines.size() < 3 || !Json::accept(lines[0].toStdString())) {
    return ServiceResponse::error(400, "bad_envelope", QStringLiteral("信封格式错误。"));
  }
  const Json header = Json::parse(lines[0].toStdString());
  // The project is dereferenced unchecked, so this handler may only be routed paths that
  // envelopeProject() matches.
  state.envelopes.keep(ReceivedEnvelope{*envelopeProject(request.path), auth, request.body});
  if (state.console) {
    state.console(QStringLiteral("crash report %1 received")
                      .arg(QString::fromStdString(header.value("event_id", std::string("?")))));
  }
  return ServiceResponse::json(200, Json{{"id", header.value("event_id", std::string())}});
}

ServiceResponse handleListEnvelopes(ServiceState& state, const ServiceRequest& /*request*/) {
  // Starting from an array makes an empty inbox answer [] rather than null.
  Json list = Json::array();
  for (const ReceivedEnvelope& envelope : state.envelopes.received()) {
    list.push_back(
        {{"project", envelope.project.toStdString()}, {"body", envelope.body.toStdString()}});
  }
  return ServiceResponse::json(200, list);
}

}  // namespace solvane::lesson
