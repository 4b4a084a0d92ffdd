#pragma once

#include "packages/app_update/linux/release_version.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace solvane::app_update {

// One release offered by the update feed.
struct AppcastItem {
  QString title;
  ReleaseVersion version;
  QUrl downloadPage;  // opened in the browser; nothing is downloaded by the app
};

// The update feed: an RSS 2.0 document whose <item>s each name a release:
//
//   <rss version="2.0"><channel>
//     <item>
//       <title>Solvane 0.2.0</title>
//       <version>0.2.0</version>          display version (elements may carry a namespace)
//       <buildNumber>12</buildNumber>     optional
//       <link>https://…/download/</link>  the release's download page
//     </item>
//   </channel></rss>
//
// Items whose version does not read or that have no absolute link are skipped. A text that is
// not such a document is an error. Entities are never expanded from outside the document.
Result<std::vector<AppcastItem>> readAppcast(const QByteArray& document);

// The item with the highest version, if any.
std::optional<AppcastItem> newestItem(const std::vector<AppcastItem>& items);

}  // namespace solvane::app_update
