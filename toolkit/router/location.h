#pragma once

#include <QMap>
#include <QString>

namespace solvane::router {

// A location inside the app: a path, an optional query and an optional fragment, kept as the
// text they arrived in. Parsing never fails: any text is a location, though it may name no route.
class Location final {
 public:
  Location() = default;

  static Location parse(const QString& text);
  // A location for `path` with `parameters` as its query (encoded), in key order.
  static Location withQuery(const QString& path, const QMap<QString, QString>& parameters);

  const QString& path() const { return path_; }
  bool hasQuery() const { return hasQuery_; }
  const QString& query() const { return query_; }
  bool hasFragment() const { return hasFragment_; }
  const QString& fragment() const { return fragment_; }

  // Decoded query parameters; when a key repeats, its last value counts.
  QMap<QString, QString> queryParameters() const;

  QString toString() const;

  bool operator==(const Location&) const = default;

 private:
  QString path_;
  QString query_;
  QString fragment_;
  bool hasQuery_ = false;
  bool hasFragment_ = false;
};

}  // namespace solvane::router
