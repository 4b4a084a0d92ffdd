#pragma once

#include <QCoro/QCoroTask>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>

namespace solvane {

// Opens an address outside the app and completes with whether it could.
using UrlOpener = std::function<QCoro::Task<bool>(const QUrl&)>;

struct DesktopUrlOpenerOptions {
  // The desktop's opener: it hands the address to the handler of its scheme and ends with a
  // failure when there is none.
  QString program = QStringLiteral("xdg-open");
  // An opener still running after this long has found a handler (some run the browser until it
  // closes): that counts as opened, and it is left to run.
  std::chrono::milliseconds settle{3000};
};

// The desktop's default handler for the address's scheme, through the opener program, which is
// waited for without blocking: false for an address that is not absolute, an opener that cannot
// be started, or one that ends with a failure (no handler for the scheme, none that could open
// the address) or crashes within its settling time.
UrlOpener desktopUrlOpener(DesktopUrlOpenerOptions options = {});

}  // namespace solvane
