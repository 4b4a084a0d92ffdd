#include "toolkit/core/url_opener.h"

#include "toolkit/core/process_end.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/logging/app_logger.h"

#include <QCoro/QCoroSignal>
#include <QProcess>

namespace solvane {
namespace {

QCoro::Task<bool> openWith(DesktopUrlOpenerOptions options, QUrl address) {
  if (!address.isValid() || address.isRelative()) co_return false;
  // Quitting lets the wait end rather than leave it suspended.
  const WorkInFlight::Token working;
  // The opener may outlive this wait (and the page that asked): then it deletes itself once it
  // ends.
  auto* opener = new QProcess;
  opener->setProgram(options.program);
  opener->setArguments({address.toString(QUrl::FullyEncoded)});
  opener->setStandardInputFile(QProcess::nullDevice());
  opener->setStandardOutputFile(QProcess::nullDevice());
  opener->setStandardErrorFile(QProcess::nullDevice());
  auto* end = new ProcessEnd(opener);
  opener->start();
  if (opener->state() != QProcess::NotRunning) {
    auto ended = qCoro(end, &ProcessEnd::ended, options.settle);
    if (!co_await ended) {
      // Still running: the handler has it.
      QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
      co_return true;
    }
  }
  opener->deleteLater();
  if (opener->error() == QProcess::FailedToStart) {
    logging::appLogger().warning("The address opener " + options.program.toStdString() +
                                 " could not be started: " + opener->errorString().toStdString());
    co_return false;
  }
  // Its exit code is known by now (a crash gives the signal's number, not 0).
  const bool opened = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
  if (!opened) {
    logging::appLogger().warning("No handler opened " + address.toString().toStdString() +
                                 " (the opener ended with " + std::to_string(opener->exitCode()) +
                                 ")");
  }
  co_return opened;
}

}  // namespace

UrlOpener desktopUrlOpener(DesktopUrlOpenerOptions options) {
  return [options = std::move(options)](const QUrl& address) { return openWith(options, address); };
}

}  // namespace solvane
