#pragma once

#include "toolkit/core/app_error.h"
#include "toolkit/crash/native_crash_capture.h"

#include <QString>

#include <nlohmann/json.hpp>

#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace solvane::crash {

struct CrashOptions {
  QString projectAddress;  // public key, report host and project number
  double tracesSampleRate = 0.0;
  bool sendDefaultPii = false;
  QString release;
  QString outboxDirectory;  // where events wait until the service has taken them
  // Whether a death by a fatal signal leaves a crash file that the next start reports.
  bool captureNativeCrashes = false;
};

struct CrashUser {
  QString id;
  QString name;
  bool operator==(const CrashUser&) const = default;
};

struct Breadcrumb {
  std::string category;
  std::string message;
  nlohmann::ordered_json data;
  std::string timestamp;
};

// The crash- and error-report client. Events (captured errors, user feedback, the last report of
// a terminating process) are written as JSON files into an outbox directory (CrashOutbox), each
// file complete or absent, secrets masked as in the logs, the outbox kept within its bounds. A
// sender of the app's reads the outbox and sends what waits there to the project address; the
// stored listener tells it of each new event. The client keeps the scope: the signed-in user,
// named contexts and the most recent breadcrumbs.
class CrashReporter final {
 public:
  static constexpr std::size_t kMaxBreadcrumbs = 100;

  CrashReporter() = default;
  CrashReporter(const CrashReporter&) = delete;
  CrashReporter& operator=(const CrashReporter&) = delete;
  ~CrashReporter();

  // Applies the options (`configure` fills them in), keeps the outbox within its bounds, turns the
  // crash files of earlier runs into events of the outbox (once each), installs the terminate
  // handler (and the fatal signals' handlers, when asked) and then runs `appRunner`.
  void init(const std::function<void(CrashOptions&)>& configure,
            const std::function<void()>& appRunner);

  const CrashOptions& options() const { return options_; }

  void setUser(std::optional<CrashUser> user);
  std::optional<CrashUser> user() const;
  void setContext(const std::string& key, nlohmann::ordered_json value);
  void addBreadcrumb(const std::string& category, const std::string& message,
                     nlohmann::ordered_json data = nlohmann::ordered_json::object());
  std::deque<Breadcrumb> breadcrumbs() const;

  // Each returns the event id, or an empty string when the event could not be stored.
  std::string captureError(const AppError& error, const std::string& context = {});
  std::string captureException(const std::exception& exception, const std::string& context = {});
  // User feedback: what the person wrote and the name they go by, with contexts of its own.
  std::string captureFeedback(const std::string& message, const std::string& name,
                              const std::map<std::string, nlohmann::ordered_json>& contexts = {});

  // Records a last report for an exception that nothing caught, with the stack of the calling
  // thread; used by the terminate handler.
  std::string captureFatal(const std::string& description);

  // Called, on the capturing thread, after each event but the terminating process's last one is
  // stored; it must only schedule work, never wait.
  void setStoredListener(std::function<void()> listener);

  // The reporter that the terminate handler writes to (the one most recently initialised).
  static CrashReporter* active();

 private:
  nlohmann::ordered_json baseEvent(const std::string& level) const;
  std::string store(nlohmann::ordered_json event, bool tellListener = true);
  void reportEarlierCrashes();
  void startNativeCapture();
  // The event a crash file would carry now; called with the lock held, after each scope change.
  void prepareNativeHead();

  mutable std::mutex mutex_;
  CrashOptions options_;
  std::optional<CrashUser> user_;
  std::map<std::string, nlohmann::ordered_json> contexts_;
  std::deque<Breadcrumb> breadcrumbs_;
  std::function<void()> storedListener_;
  std::terminate_handler previousHandler_ = nullptr;
  std::unique_ptr<NativeCrashCapture> nativeCapture_;
  std::string nativeEventId_;
  bool initialised_ = false;
};

}  // namespace solvane::crash
