/*
 * Keeps the update state of one run on top of the client: whether initialisation has succeeded,
 * and which found release still waits for a screen. Events come through one subscription into a
 * single slot, which takePendingFinding empties. Overlapping init calls meet on the initSettled
 * signal.
 */
#include "packages/app_update/client/app_update_service.h"

#include "toolkit/core/lifetime.h"
#include "toolkit/logging/app_logger.h"

#include <QCoro/QCoroSignal>

#include <utility>

namespace solvane::app_update::client {

AppUpdateService::AppUpdateService(AppUpdateClient& client, QObject* parent)
    : QObject(parent), client_(client) {
  events_ = client_.events().subscribe([this](const AppUpdateEvent& event) { takeEvent(event); });
}

void AppUpdateService::takeEvent(const AppUpdateEvent& event) {
  if (event.code != AppUpdateEventCode::hasUpdate || findingShown_) return;
  pending_ = event;  // a later finding replaces one not shown yet
  Q_EMIT findingPending();
}

std::optional<AppUpdateEvent> AppUpdateService::takePendingFinding() {
  if (!pending_) return std::nullopt;
  // Set only when something is handed out, so a take that finds nothing does not shut out later
  // findings; from here on takeEvent drops them.
  findingShown_ = true;
  return std::exchange(pending_, std::nullopt);
}

QCoro::Task<VoidResult> AppUpdateService::init(AppUpdateConfig config) {
  if (initialized_) co_return VoidResult::ok();
  if (initRunning_) {
    const VoidResult shared = co_await qCoro(this, &AppUpdateService::initSettled);
    co_return shared;
  }
  initRunning_ = true;
  auto call = guard(this, client_.init(std::move(config)));
  const std::optional<VoidResult> answered = co_await call;
  // Nothing came back because the service went during the wait, so this returns before touching a
  // member.
  if (!answered)
    co_return VoidResult::error(makeError("StateError", "The update service is gone."));
  const VoidResult& outcome = *answered;
  // Both flags are settled before the signal, because a waiter it resumes may call init again at
  // once: after a failure that call has to find the way free to send.
  initRunning_ = false;
  if (outcome.isOk()) initialized_ = true;
  Q_EMIT initSettled(outcome);
  co_return outcome;
}

QCoro::Task<VoidResult> AppUpdateService::checkForUpdate(bool isSilent) {
  auto call = client_.checkForUpdate(isSilent);
  const Result<bool> taken = co_await std::move(call);
  if (taken.isError()) co_return VoidResult::error(taken.error());
  co_return VoidResult::ok();
}

QCoro::Task<void> runUpdateStartup(AppUpdateService& service, AppUpdateConfig config) {
  auto init = guard(&service, service.init(std::move(config)));
  const std::optional<VoidResult> initialised = co_await init;
  if (!initialised) co_return;  // the service went meanwhile
  if (initialised->isError()) {
    logging::appLogger().error("Failed to initialize app update: " +
                               initialised->error()->toString());
  }
  auto check = service.checkForUpdate(true);
  const VoidResult checked = co_await std::move(check);
  if (checked.isError()) {
    logging::appLogger().error("Failed to check for app update: " + checked.error()->toString());
  }
}

}  // namespace solvane::app_update::client
