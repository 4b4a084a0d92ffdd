#pragma once

#include "packages/app_update/linux/release_version.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace solvane::app_update {

// The namespace of the appcast elements and attributes.
inline constexpr const char* kAppcastNamespace =
    "http://www.andymatuschak.org/xml-namespaces/sparkle";

// One release offered by the update feed, for one operating system or for all.
struct AppcastItem {
  QString title;
  ReleaseVersion version;
  QUrl downloadPage;                            // opened in the browser; never downloaded here
  std::optional<QString> os;                    // none: every system
  std::optional<QString> minimumSystemVersion;  // none: any

  bool operator==(const AppcastItem&) const = default;
};

// The system the running build is for, as items name it.
struct Platform {
  QString os;             // "linux"
  QString systemVersion;  // compared with an item's minimum system version
  // Linux, with the running kernel's version.
  static Platform current();
};

// The update feed, an RSS 2.0 document whose <item>s each describe a release, written with the
// appcast namespace (prefix "sparkle" below, any prefix reads):
//
//   <rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
//     <channel><item>
//       <title>Solvane 1.0.1</title>
//       <link>https://…/download/</link>                       optional with an enclosure
//       <sparkle:version>12</sparkle:version>                  the build number, compared
//       <sparkle:shortVersionString>1.0.1</sparkle:shortVersionString>   shown
//       <sparkle:minimumSystemVersion>5.10</sparkle:minimumSystemVersion>  optional
//       <enclosure url="https://…/solvane.tar.gz" sparkle:os="linux"
//                  sparkle:version="12" sparkle:shortVersionString="1.0.1" …/>
//     </item></channel>
//   </rss>
//
// The versions come from the enclosure's attributes, else from the item's elements. Each
// enclosure makes one release (for its "sparkle:os", or every system without one); an item
// without an enclosure makes one for every system. The page opened is the item's <link>, else
// the enclosure's url. A release without a build number or an absolute address is skipped, and
// so is an item that nests elements deeper than kMaxDepth (the reader never recurses). A text
// that is not such a document is an error. Entities are never expanded from outside the
// document.
Result<std::vector<AppcastItem>> readAppcast(const QByteArray& document);

// How deep elements may nest (the <rss> element is at depth 1, an item's fields at depth 4).
inline constexpr int kMaxAppcastDepth = 16;

// Whether `item` is for `platform`: its system (compared without regard to case) or every one,
// and a minimum system version the platform meets.
bool appliesTo(const AppcastItem& item, const Platform& platform);

// The release with the highest build number among those that apply, wherever it stands in the
// feed (the first of equal ones).
std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items,
                                      const Platform& platform);

}  // namespace solvane::app_update
