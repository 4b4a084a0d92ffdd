/*
 * Issues signed, expiring upload addresses and accepts the uploads sent to them.
 * handlePresignUpload() authenticates the account and puts the expiry and a signature into the
 * address; handleUpload() recomputes that signature from the request instead of looking up a
 * record of the grant. Both therefore depend on signature() and on the same signing key in the
 * shared state.
 */
#include "tools/lesson_service/rest_handlers.h"

#include <QMessageAuthenticationCode>
#include <QUrl>
#include <QUrlQuery>
#include <QUuid>

namespace solvane::lesson {
namespace {

constexpr int kUploadValiditySeconds = 900;
constexpr qsizetype kMaxUploadSize = 8 * 1024 * 1024;
constexpr QLatin1StringView kUploadPrefix("/uploads/");

// An HMAC-SHA256 in hex over method, key and expiry, joined by newlines. Changing the key or the
// expiry in the address makes the signature stop matching.
QByteArray signature(const ServiceState& state, const QString& objectKey, qint64 expires) {
  const QByteArray message = "PUT\n" + objectKey.toUtf8() + "\n" + QByteArray::number(expires);
  return QMessageAuthenticationCode::hash(message, state.uploadSigningKey,
                                          QCryptographicHash::Sha256)
      .toHex();
}

// One answer for an empty key, a bad expiry and a wrong signature, so the client cannot tell which
// it was.
ServiceResponse uploadDenied() {
  return ServiceResponse::error(403, "signature_invalid", QStringLiteral("上传地址无效或已过期"));
}

}  // namespace

ServiceResponse handlePresignUpload(ServiceState& state, const ServiceRequest& request) {
  const Authenticated auth = authenticate(state, request);
  if (auth.refusal) return *auth.refusal;
  const QByteArray type = request.header("content-type").value_or(QByteArray()).toLower();
  const QUrlQuery form(QString::fromUtf8(request.body));
  // A prefix match lets a charset parameter follow the form type. The field is fully decoded
  // because a form may send the slash as "%2F".
  if (!type.startsWith("application/x-www-form-urlencoded") ||
      form.queryItemValue(QStringLiteral("contentType"), QUrl::FullyDecoded) !=
          QLatin1String("application/json")) {
    return ServiceResponse::error(400, "invalid_content_type", QStringLiteral("不支持的文件类型"));
  }
  // A fresh UUID gives each grant its own key, even for the same account.
  const QString objectKey = QStringLiteral("diagnostics/%1/%2.json")
                                .arg(auth.account->id)
                                .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
  const qint64 expires = state.now().toSecsSinceEpoch() + kUploadValiditySeconds;
  const QString url = state.baseAddress(request) + kUploadPrefix + objectKey +
                      QStringLiteral("?expires=%1&signature=%2")
                          .arg(expires)
                          .arg(QString::fromLatin1(signature(state, objectKey, expires)));
  Json body = Json::object();
  body["url"] = url.toStdString();
  body["method"] = "PUT";
  body["objectKey"] = objectKey.toStdString();
  return ServiceResponse::json(200, body);
}

ServiceResponse handleUpload(ServiceState& state, const ServiceRequest& request) {
  // Cuts the prefix's 9 characters without checking them, so the route must already have matched
  // "/uploads/". "/uploads/diagnostics/7/a.json" gives "diagnostics/7/a.json".
  const QString objectKey = request.path.mid(kUploadPrefix.size());
  const QByteArray target = request.target;
  const qsizetype queryStart = target.indexOf('?');
  const QUrlQuery query(
      QString::fromUtf8(queryStart < 0 ? QByteArray() : target.mid(queryStart + 1)));
  bool numeric = false;
  const qint64 expires = query.queryItemValue(QStringLiteral("expires")).toLongLong(&numeric);
  const QByteArray given = query.queryItemValue(QStringLiteral("signature")).toLatin1();
  // The expiry second itself still counts: an address issued at second 1000 carries 1900, works at
  // 1900 and is refused at 1901. A missing expiry fails the numeric test.
  if (objectKey.isEmpty() || !numeric || expires < state.now().toSecsSinceEpoch() ||
      given != signature(state, objectKey, expires)) {
    return uploadDenied();
  }
  // An exact comparison, unlike the one for the form: "application/json; charset=utf-8" is
  // refused.
  if (request.header("content-type").value_or(QByteArray()) != "application/json") {
    return ServiceResponse::error(400, "invalid_content_type",
                                  QStringLiteral("Content-Type 必须为 application/json"));
  }
  // Exactly 8388608 bytes still pass.
  if (request.body.size() > kMaxUploadSize) {
    return ServiceResponse::error(413, "too_large", QStringLiteral("文件过大"));
  }
  // Repeating the upload while the address is valid replaces the stored body.
  state.uploads[objectKey] = request.body;
  if (state.console) {
    state.console(
        QStringLiteral("stored upload %1 (%2 bytes)").arg(objectKey).arg(request.body.size()));
  }
  return ServiceResponse{200, {}, {}};
}

}  // namespace solvane::lesson
