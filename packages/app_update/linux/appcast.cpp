/*
 * Turns the bytes of an RSS update feed into release items and picks the newest one that suits a
 * platform. readAppcast walks the XML tokens, gathers an item's texts and enclosures in ItemFields
 * and hands them to appendReleases at the item's end tag, because its fields may come in any
 * order. Malformed XML or a wrong outer structure fails the whole read, while an unusable release
 * is only left out. newestItem then filters with appliesTo and compares build numbers.
 */
#include "packages/app_update/linux/appcast.h"

#include <QSysInfo>
#include <QXmlStreamReader>

namespace solvane::app_update {
namespace {

// A field longer than this is cut; no field a feed needs comes near it.
constexpr qsizetype kMaxFieldLength = 4096;

// The depths of the feed's elements.
constexpr int kRssDepth = 1;
constexpr int kChannelDepth = 2;
constexpr int kItemDepth = 3;
constexpr int kFieldDepth = 4;

AppErrorPtr feedError(const QString& what) { return makeError("AppcastError", what.toStdString()); }

// An enclosure's attributes as they stand in the feed, untrimmed; a missing attribute is an empty
// string.
struct Enclosure {
  QString url;
  QString version;
  QString shortVersion;
  QString os;
};

// What has been gathered of the item being read. The texts grow as character tokens arrive, and
// nothing is checked before appendReleases.
struct ItemFields {
  QString title;
  QString link;
  QString version;
  QString shortVersion;
  QString minimumSystemVersion;
  std::vector<Enclosure> enclosures;
  // Stays true until the item ends, so one element nested too deep drops the whole item.
  bool tooDeep = false;
};

bool isAppcast(QStringView namespaceUri) {
  return namespaceUri == QLatin1String(kAppcastNamespace);
}

Enclosure enclosureOf(const QXmlStreamAttributes& attributes) {
  const QString ns = QString::fromLatin1(kAppcastNamespace);
  // An attribute without a prefix belongs to no namespace, hence the empty one for "url".
  return Enclosure{attributes.value(QString(), QStringLiteral("url")).toString(),
                   attributes.value(ns, QStringLiteral("version")).toString(),
                   attributes.value(ns, QStringLiteral("shortVersionString")).toString(),
                   attributes.value(ns, QStringLiteral("os")).toString()};
}

// The field a start tag directly inside an item fills, if any.
QString* fieldOf(ItemFields& item, QStringView name, QStringView namespaceUri) {
  // Name and namespace must both match: a plain <version> fills nothing, and neither does a
  // <title> in the appcast namespace.
  if (namespaceUri.isEmpty()) {
    if (name == u"title") return &item.title;
    if (name == u"link") return &item.link;
    return nullptr;
  }
  if (!isAppcast(namespaceUri)) return nullptr;
  if (name == u"version") return &item.version;
  if (name == u"shortVersionString") return &item.shortVersion;
  if (name == u"minimumSystemVersion") return &item.minimumSystemVersion;
  return nullptr;
}

std::optional<QString> nonEmpty(const QString& text) {
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return std::nullopt;
  return trimmed;
}

std::optional<QUrl> absoluteAddress(const QString& text) {
  const QUrl url(text.trimmed(), QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) return std::nullopt;
  return url;
}

// The releases one item describes.
void appendReleases(const ItemFields& fields, std::vector<AppcastItem>& out) {
  if (fields.tooDeep) return;
  std::vector<Enclosure> enclosures = fields.enclosures;
  // An empty enclosure lets an item without one take the same loop: its versions fall back on the
  // item's elements, and its empty system means every system.
  if (enclosures.empty()) enclosures.push_back(Enclosure{});
  for (const Enclosure& enclosure : enclosures) {
    // The two texts fall back separately: an enclosure with only version "12" in an item whose
    // short version is "1.0.1" gives build 12, shown as 1.0.1.
    const QString build = nonEmpty(enclosure.version).value_or(fields.version);
    const QString shown = nonEmpty(enclosure.shortVersion).value_or(fields.shortVersion);
    auto version = ReleaseVersion::make(build, shown);
    auto page = absoluteAddress(fields.link);
    if (!page) page = absoluteAddress(enclosure.url);
    // Only this enclosure is passed over; the item's others may still make releases.
    if (!version || !page) continue;
    out.push_back(AppcastItem{fields.title.trimmed(), std::move(*version), std::move(*page),
                              nonEmpty(enclosure.os), nonEmpty(fields.minimumSystemVersion)});
  }
}

}  // namespace

Platform Platform::current() {
  // A minimum system version in the feed is therefore measured against the kernel's version, not a
  // distribution's.
  return Platform{QStringLiteral("linux"), QSysInfo::kernelVersion()};
}

Result<std::vector<AppcastItem>> readAppcast(const QByteArray& document) {
  using Items = std::vector<AppcastItem>;
  QXmlStreamReader xml(document);
  Items items;
  int depth = 0;
  bool inChannel = false;
  bool sawChannel = false;
  std::optional<ItemFields> item;
  QString* field = nullptr;  // the item's field whose text is being read
  // Token by token with a depth count: nothing here recurses, however deep the document.
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::StartElement: {
        ++depth;
        const QStringView name = xml.name();
        const QStringView ns = xml.namespaceUri();
        if (depth == kRssDepth) {
          if (name != u"rss" || !ns.isEmpty()) {
            return Result<Items>::error(feedError(QStringLiteral("not an RSS feed")));
          }
        } else if (depth == kChannelDepth) {
          // Worked out anew for each child of <rss>, so items under another element are ignored.
          // sawChannel stays set, which makes an empty channel an empty list and not an error.
          inChannel = name == u"channel" && ns.isEmpty();
          sawChannel = sawChannel || inChannel;
        } else if (depth == kItemDepth && inChannel && name == u"item" && ns.isEmpty()) {
          item.emplace();
        } else if (depth == kFieldDepth && item) {
          if (name == u"enclosure" && ns.isEmpty()) {
            item->enclosures.push_back(enclosureOf(xml.attributes()));
          } else {
            // Null for an element that fills no field, whose text is then dropped.
            field = fieldOf(*item, name, ns);
          }
        } else if (depth > kMaxAppcastDepth && item) {
          item->tooDeep = true;
        }
        break;
      }
      case QXmlStreamReader::EndElement:
        // An end tag is met at its element's own depth, so the count drops only after these tests.
        // Clearing the pointer keeps white space between fields out of the texts, and it happens
        // before the item it points into is reset.
        if (depth == kFieldDepth) field = nullptr;
        if (depth == kItemDepth && item) {
          appendReleases(*item, items);
          item.reset();
        }
        if (depth == kChannelDepth) inChannel = false;
        --depth;
        break;
      case QXmlStreamReader::Characters:
        // Text can come in several tokens, and that of nested elements counts too:
        // <title>A<b>B</b></title> gives "AB".
        if (field && depth <= kMaxAppcastDepth && field->size() < kMaxFieldLength) {
          // With 4090 characters held, at most 6 more are taken.
          field->append(xml.text().left(kMaxFieldLength - field->size()));
        }
        break;
      default: break;
    }
  }
  // A document cut short ends here as well, and the releases gathered so far are discarded.
  if (xml.hasError()) return Result<Items>::error(feedError(xml.errorString()));
  if (!sawChannel) {
    return Result<Items>::error(feedError(QStringLiteral("the feed has no channel")));
  }
  return Result<Items>::ok(std::move(items));
}

bool appliesTo(const AppcastItem& item, const Platform& platform) {
  if (item.os && item.os->compare(platform.os, Qt::CaseInsensitive) != 0) return false;
  // Kernel "5.15.0" meets a minimum of "5.10", since 15 and 10 are compared as numbers; an equal
  // version meets it too.
  return !item.minimumSystemVersion ||
         compareVersions(platform.systemVersion, *item.minimumSystemVersion) !=
             std::strong_ordering::less;
}

std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items,
                                      const Platform& platform) {
  std::optional<AppcastItem> newest;
  for (const AppcastItem& item : items) {
    // Filtering comes before comparing, so a higher build for another system cannot hide the one
    // that applies.
    if (!appliesTo(item, platform)) continue;
    if (!newest || item.version.isNewerThan(newest->version)) newest = item;
  }
  return newest;
}

}  // namespace solvane::app_update
