#pragma once

#include "packages/app_update/client/app_update_client.h"

#include <QObject>

#include <QCoro/QCoroTask>

#include <optional>

namespace solvane::app_update::client {

// What the screens use: the plug-in is initialised once per run, checks go through at any
// time (before a successful "init" too). A newer release that a background check reports waits
// here until a screen takes it to show; it is handed out once per run.
class AppUpdateService final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(AppUpdateService)

 public:
  explicit AppUpdateService(AppUpdateClient& client, QObject* parent = nullptr);

  // True once an "init" of this run has completed; never reset.
  bool initialized() const { return initialized_; }

  // Sends "init" unless one has completed. A caller that arrives while an "init" is on its way
  // waits for that one and shares its outcome, so "init" is never sent twice at once. A failure
  // leaves the service uninitialised, and the next call tries again.
  QCoro::Task<VoidResult> init(AppUpdateConfig config);
  // Asks the host for a check; whether the host took it is of no interest here.
  QCoro::Task<VoidResult> checkForUpdate(bool isSilent = false);

  // Whether a newer release waits to be shown.
  bool hasPendingFinding() const { return pending_.has_value(); }
  // The newer release a background check found, once per run: later findings are dropped.
  std::optional<AppUpdateEvent> takePendingFinding();

 Q_SIGNALS:
  void initSettled(const solvane::VoidResult& outcome);
  // A newer release waits to be shown.
  void findingPending();

 private:
  void takeEvent(const AppUpdateEvent& event);

  AppUpdateClient& client_;
  EventStream<AppUpdateEvent>::Subscription events_;
  std::optional<AppUpdateEvent> pending_;
  bool findingShown_ = false;
  bool initialized_ = false;
  bool initRunning_ = false;
};

// The classroom's start-up hook: "init" (unless done), then a silent check. Failures of
// either step are logged and never stop the other.
QCoro::Task<void> runUpdateStartup(AppUpdateService& service, AppUpdateConfig config);

}  // namespace solvane::app_update::client
