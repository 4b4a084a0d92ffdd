#pragma once

#include <QUrl>

namespace solvane::app {

// What the legal page does with a navigation its web view asks for.
enum class NavigationDecision {
  allow,        // load it in the page
  openOutside,  // hand it to the desktop's URL opener, and load nothing
  block,        // load nothing, silently
};

// The page stays on its own document: only the document's own address loads in the page (the
// same address in another spelling, such as an explicit default port, counts as the same).
// Another address opens in the desktop's handler when it comes from the main frame and is
// http, https, mailto or tel; anything else (an embedded frame, a file, a custom scheme) is
// blocked.
NavigationDecision decideNavigation(const QUrl& requested, bool isMainFrame,
                                    const QUrl& documentAddress);

// Whether the desktop's handler may be asked to open `url` for a web page.
bool mayOpenOutside(const QUrl& url);

}  // namespace solvane::app
