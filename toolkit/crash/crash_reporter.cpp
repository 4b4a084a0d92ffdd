#include "toolkit/crash/crash_reporter.h"

#include "toolkit/core/save_file.h"
#include "toolkit/crash/crash_outbox.h"
#include "toolkit/logging/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QUuid>

#include <atomic>
#include <cstdlib>

namespace solvane::crash {
namespace {

std::atomic<CrashReporter*> g_active{nullptr};

std::string nowIso() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

void onTerminate() {
  std::string description = "terminate called without an active exception";
  if (auto current = std::current_exception()) {
    try {
      std::rethrow_exception(current);
    } catch (const std::exception& e) {
      description = std::string("uncaught exception: ") + e.what();
    } catch (...) {
      description = "uncaught exception of unknown type";
    }
  }
  if (CrashReporter* reporter = g_active.load()) reporter->captureFatal(description);
  std::abort();
}

}  // namespace

CrashReporter::~CrashReporter() {
  CrashReporter* self = this;
  if (g_active.compare_exchange_strong(self, nullptr) && previousHandler_) {
    std::set_terminate(previousHandler_);
  }
}

CrashReporter* CrashReporter::active() { return g_active.load(); }

void CrashReporter::init(const std::function<void(CrashOptions&)>& configure,
                         const std::function<void()>& appRunner) {
  {
    std::lock_guard lock(mutex_);
    if (configure) configure(options_);
    initialised_ = true;
  }
  g_active.store(this);
  previousHandler_ = std::set_terminate(onTerminate);
  if (appRunner) appRunner();
}

void CrashReporter::setUser(std::optional<CrashUser> user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
}

std::optional<CrashUser> CrashReporter::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}

void CrashReporter::setContext(const std::string& key, nlohmann::ordered_json value) {
  std::lock_guard lock(mutex_);
  contexts_[key] = std::move(value);
}

void CrashReporter::addBreadcrumb(const std::string& category, const std::string& message,
                                  nlohmann::ordered_json data) {
  std::lock_guard lock(mutex_);
  breadcrumbs_.push_back({category, message, std::move(data), nowIso()});
  while (breadcrumbs_.size() > kMaxBreadcrumbs) breadcrumbs_.pop_front();
}

std::deque<Breadcrumb> CrashReporter::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  return breadcrumbs_;
}

nlohmann::ordered_json CrashReporter::baseEvent(const std::string& level) const {
  nlohmann::ordered_json event;
  event["event_id"] = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  event["timestamp"] = nowIso();
  event["level"] = level;
  event["release"] = options_.release.toStdString();
  event["project"] = options_.projectAddress.toStdString();
  if (user_ && options_.sendDefaultPii) {
    event["user"] = {{"id", user_->id.toStdString()}, {"username", user_->name.toStdString()}};
  } else if (user_) {
    event["user"] = {{"id", user_->id.toStdString()}};
  }
  nlohmann::ordered_json contexts = nlohmann::ordered_json::object();
  for (const auto& [key, value] : contexts_) contexts[key] = value;
  event["contexts"] = std::move(contexts);
  nlohmann::ordered_json crumbs = nlohmann::ordered_json::array();
  for (const Breadcrumb& crumb : breadcrumbs_) {
    crumbs.push_back({{"timestamp", crumb.timestamp},
                      {"category", crumb.category},
                      {"message", crumb.message},
                      {"data", crumb.data}});
  }
  event["breadcrumbs"] = std::move(crumbs);
  return event;
}

void CrashReporter::setStoredListener(std::function<void()> listener) {
  std::lock_guard lock(mutex_);
  storedListener_ = std::move(listener);
}

std::string CrashReporter::store(nlohmann::ordered_json event, bool tellListener) {
  if (options_.outboxDirectory.isEmpty()) return {};
  const std::string id = event["event_id"].get<std::string>();
  if (!QDir().mkpath(options_.outboxDirectory)) return {};
  QSaveFile file(QDir(options_.outboxDirectory).filePath(QString::fromStdString(id) + ".json"));
  if (!file.open(QIODevice::WriteOnly)) return {};
  // Tokens and codes are masked as the logs mask them; an event the masking left unreadable is
  // not kept rather than kept unmasked.
  std::string text = logging::AppLogger::redact(
      event.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  if (!nlohmann::ordered_json::accept(text)) return {};
  if (writeAndCommit(file, QByteArray::fromStdString(text))) return {};
  if (tellListener) {
    CrashOutbox(options_.outboxDirectory).enforceBounds();
    if (storedListener_) storedListener_();
  }
  return id;
}

std::string CrashReporter::captureError(const AppError& error, const std::string& context) {
  std::lock_guard lock(mutex_);
  auto event = baseEvent("error");
  event["exception"] = {{"type", "AppError"}, {"value", error.toString()}};
  if (!context.empty()) event["message"] = context;
  return store(std::move(event));
}

std::string CrashReporter::captureException(const std::exception& exception,
                                            const std::string& context) {
  std::lock_guard lock(mutex_);
  auto event = baseEvent("error");
  event["exception"] = {{"type", "std::exception"}, {"value", exception.what()}};
  if (!context.empty()) event["message"] = context;
  return store(std::move(event));
}

std::string CrashReporter::captureFeedback(
    const std::string& message, const std::string& name,
    const std::map<std::string, nlohmann::ordered_json>& contexts) {
  std::lock_guard lock(mutex_);
  auto event = baseEvent("info");
  event["type"] = "feedback";
  event["feedback"] = {{"message", message}, {"name", name}};
  for (const auto& [key, value] : contexts) event["contexts"][key] = value;
  return store(std::move(event));
}

std::string CrashReporter::captureFatal(const std::string& description) {
  // Called from the terminate handler: never wait for a lock another frame of this thread may
  // already hold.
  std::unique_lock lock(mutex_, std::try_to_lock);
  auto event = baseEvent("fatal");
  event["exception"] = {{"type", "terminate"}, {"value", description}};
  return store(std::move(event), false);
}

}  // namespace solvane::crash
