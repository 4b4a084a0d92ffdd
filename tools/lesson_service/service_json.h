#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <nlohmann/json.hpp>

#include <optional>

namespace solvane::lesson {

using Json = nlohmann::ordered_json;

// One request as the handlers see it.
struct ServiceRequest {
  QByteArray method;  // "GET", "POST", ...
  QString path;       // percent-decoded path
  QByteArray target;  // path and query exactly as sent
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;

  // The first header of that name (case-insensitive), or none.
  std::optional<QByteArray> header(QByteArrayView name) const;
};

// One answer.
struct ServiceResponse {
  int status = 200;
  QByteArray contentType;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers = {};  // further headers of the answer

  static ServiceResponse json(int status, const Json& body);
  // The service's error body {code, detail}.
  static ServiceResponse error(int status, const char* code, const QString& detail);
  static ServiceResponse noContent() { return {204, {}, {}}; }
};

inline QString jsonText(const Json& value, const char* key) {
  auto it = value.find(key);
  if (it == value.end() || !it->is_string()) return {};
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace solvane::lesson
