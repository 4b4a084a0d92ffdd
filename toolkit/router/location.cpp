/*
 * Splits a location text into path, query and fragment and joins them again without changing a
 * character. The parts stay encoded; only queryParameters decodes them. The two flags tell an
 * empty part from an absent one, so "/a?" and "/a" stay different.
 */
#include "toolkit/router/location.h"

#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace solvane::router {

Location Location::parse(const QString& text) {
  Location location;
  QString rest = text;
  // The fragment is cut off first, so a '?' after the '#' belongs to it: "/a#x?y" gives path "/a"
  // and fragment "x?y", with no query.
  const qsizetype hash = rest.indexOf(QLatin1Char('#'));
  if (hash >= 0) {
    location.hasFragment_ = true;
    location.fragment_ = rest.mid(hash + 1);
    rest.truncate(hash);
  }
  const qsizetype question = rest.indexOf(QLatin1Char('?'));
  if (question >= 0) {
    location.hasQuery_ = true;
    location.query_ = rest.mid(question + 1);
    rest.truncate(question);
  }
  location.path_ = rest;
  return location;
}

Location Location::withQuery(const QString& path, const QMap<QString, QString>& parameters) {
  Location location;
  location.path_ = path;
  if (!parameters.isEmpty()) {
    QStringList items;
    for (auto it = parameters.cbegin(); it != parameters.cend(); ++it) {
      // Encoding turns a literal '+' into "%2B", which keeps queryParameters from reading it as a
      // space.
      items << QString::fromUtf8(QUrl::toPercentEncoding(it.key())) + QLatin1Char('=') +
                   QString::fromUtf8(QUrl::toPercentEncoding(it.value()));
    }
    location.hasQuery_ = true;
    location.query_ = items.join(QLatin1Char('&'));
  }
  return location;
}

QMap<QString, QString> Location::queryParameters() const {
  QMap<QString, QString> parameters;
  if (!hasQuery_) return parameters;
  // '+' stands for a space in a query, as in form encoding.
  QString text = query_;
  // This must come before percent-decoding: "a+b%2Bc" becomes "a b+c", with the encoded plus kept.
  text.replace(QLatin1Char('+'), QLatin1Char(' '));
  const QUrlQuery query(text);
  for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
    parameters.insert(key, value);
  }
  return parameters;
}

QString Location::toString() const {
  QString text = path_;
  if (hasQuery_) text += QLatin1Char('?') + query_;
  if (hasFragment_) text += QLatin1Char('#') + fragment_;
  return text;
}

}  // namespace solvane::router
