#include "packages/app_update/linux/appcast.h"

#include <QXmlStreamReader>

namespace solvane::app_update {
namespace {

AppErrorPtr feedError(const QString& what) { return makeError("AppcastError", what.toStdString()); }

struct ItemFields {
  QString title;
  QString version;
  QString buildNumber;
  QString link;
};

std::optional<AppcastItem> itemOf(const ItemFields& fields) {
  auto version = ReleaseVersion::parse(fields.version, fields.buildNumber);
  const QUrl link(fields.link.trimmed(), QUrl::StrictMode);
  if (!version || !link.isValid() || link.isRelative() || link.host().isEmpty()) {
    return std::nullopt;
  }
  return AppcastItem{fields.title.trimmed(), std::move(*version), link};
}

// Reads one <item> up to its end tag; the reader stands on its start tag.
void readItem(QXmlStreamReader& xml, ItemFields& fields) {
  while (xml.readNextStartElement()) {
    const QStringView name = xml.name();
    if (name == u"title") {
      fields.title = xml.readElementText(QXmlStreamReader::IncludeChildElements);
    } else if (name == u"version") {
      fields.version = xml.readElementText();
    } else if (name == u"buildNumber") {
      fields.buildNumber = xml.readElementText();
    } else if (name == u"link") {
      fields.link = xml.readElementText();
    } else {
      xml.skipCurrentElement();
    }
  }
}

}  // namespace

Result<std::vector<AppcastItem>> readAppcast(const QByteArray& document) {
  using Items = std::vector<AppcastItem>;
  QXmlStreamReader xml(document);
  if (!xml.readNextStartElement() || xml.name() != u"rss") {
    return Result<Items>::error(
        feedError(xml.hasError() ? xml.errorString() : QStringLiteral("not an RSS feed")));
  }
  Items items;
  bool sawChannel = false;
  while (xml.readNextStartElement()) {
    if (xml.name() != u"channel") {
      xml.skipCurrentElement();
      continue;
    }
    sawChannel = true;
    while (xml.readNextStartElement()) {
      if (xml.name() != u"item") {
        xml.skipCurrentElement();
        continue;
      }
      ItemFields fields;
      readItem(xml, fields);
      if (auto item = itemOf(fields)) items.push_back(std::move(*item));
    }
  }
  if (xml.hasError()) return Result<Items>::error(feedError(xml.errorString()));
  if (!sawChannel)
    return Result<Items>::error(feedError(QStringLiteral("the feed has no channel")));
  return Result<Items>::ok(std::move(items));
}

std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items) {
  std::optional<AppcastItem> newest;
  for (const AppcastItem& item : items) {
    if (!newest || item.version.isNewerThan(newest->version)) newest = item;
  }
  return newest;
}

}  // namespace solvane::app_update
