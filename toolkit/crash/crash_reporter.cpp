/*
 * Turns errors, feedback and uncaught exceptions into JSON events, one file each in the outbox
 * directory. The capture methods share a path: baseEvent() lays out the scope, the method adds its
 * own part, and store() masks, checks and commits the file. Deaths by signal go another way: scope
 * changes render the event's head ahead of time for NativeCrashCapture, and a later init() turns
 * the crash file left behind into an event. init() has to come before any capture, because store()
 * gives up while the outbox directory is empty.
 */
#include "toolkit/crash/crash_reporter.h"

#include "toolkit/core/json_reader.h"
#include "toolkit/core/save_file.h"
#include "toolkit/crash/crash_outbox.h"
#include "toolkit/crash/envelope.h"
#include "toolkit/crash/native_crash_file.h"
#include "toolkit/logging/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QSaveFile>
#include <QUuid>

#include <boost/stacktrace/safe_dump_to.hpp>

#include <atomic>
#include <cstdlib>
#include <utility>
#include <vector>

namespace solvane::crash {
namespace {

// The terminate handler takes no arguments, so it finds its reporter through this global.
std::atomic<CrashReporter*> g_active{nullptr};

// A crash file holds the event head, the stack's addresses and the memory map: a few hundred KB.
constexpr qint64 kMaxCrashFileSize = 4 * 1024 * 1024;
constexpr std::size_t kMaxFatalFrames = 128;

// A value handed to the scope or an event sits at most three levels down in the event; one that
// nests deeper than the event may is replaced by a note rather than copied or printed.
constexpr int kMaxValueNesting = kMaxEventNesting - 4;

// The value, or a note in its place when it nests too deeply (looked at before any copy).
nlohmann::ordered_json bounded(const nlohmann::ordered_json& value) {
  // The limit works out at 60 (64 - 4), which leaves room for the event's own levels around the
  // value.
  if (nestsWithin(value, kMaxValueNesting)) return value;
  return "(left out: nested deeper than " + std::to_string(kMaxValueNesting) + " levels)";
}
// Moves a value that fits instead of copying it; one that does not goes to the overload above,
// which returns the note.
nlohmann::ordered_json bounded(nlohmann::ordered_json&& value) {
  if (nestsWithin(value, kMaxValueNesting)) return std::move(value);
  return bounded(std::as_const(value));
}

std::string nowIso() {
  return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs).toStdString();
}

// Rethrowing the current exception is how its text is reached: one derived from std::exception
// gives what(), any other a fixed sentence, and a terminate without an exception keeps the initial
// text.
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
  // The report is written: the abort that follows needs none of its own.
  NativeCrashCapture::markReported();
  std::abort();
}

}  // namespace

CrashReporter::~CrashReporter() {
  CrashReporter* self = this;
  // The exchange succeeds only while g_active still points at this reporter. If a later one has
  // been initialised since, both the pointer and the terminate handler stay as they are.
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
  // What earlier runs left is kept within the bounds from the start, not only once this run
  // stores an event.
  if (!options_.outboxDirectory.isEmpty()) {
    // The order matters: crash files become events first so that the bounds count them too, and
    // native capture starts last so that a crash file of this run cannot be listed among the
    // earlier ones.
    reportEarlierCrashes();
    CrashOutbox(options_.outboxDirectory).enforceBounds();
    if (options_.captureNativeCrashes) startNativeCapture();
  }
  // Published before the handler is installed, so the handler finds a reporter from its first call
  // on.
  g_active.store(this);
  previousHandler_ = std::set_terminate(onTerminate);
  if (appRunner) appRunner();
}

// An unreadable crash file is logged and removed, a readable one whose event could not be stored
// stays for another try, and a stored one is removed. Removal comes after storing, so an
// interruption between the two does not lose the crash.
void CrashReporter::reportEarlierCrashes() {
  const CrashOutbox outbox(options_.outboxDirectory);
  for (const CrashOutbox::Entry& file : outbox.crashFiles()) {
    const auto text = outbox.read(file, kMaxCrashFileSize);
    const auto event = text ? nativeCrashEvent(*text, file.id) : std::nullopt;
    if (!event) {
      logging::appLogger().warning("Crash-report outbox: dropped the unreadable crash file " +
                                   file.id.toStdString());
    } else if (store(*event, false).empty()) {
      continue;  // kept for the next start
    }
    outbox.remove(file);
  }
}

void CrashReporter::startNativeCapture() {
  if (!QDir().mkpath(options_.outboxDirectory)) return;
  // Chosen now rather than at the crash, because the crash file's name and the event id inside its
  // head have to agree.
  nativeEventId_ = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  auto capture = std::make_unique<NativeCrashCapture>();
  if (!capture->install(NativeCrashCapture::crashFilePath(
          options_.outboxDirectory, QString::fromStdString(nativeEventId_)))) {
    logging::appLogger().warning(
        "Crashes of this run are not reported: the signal handlers "
        "could not be installed");
    return;
  }
  std::lock_guard lock(mutex_);
  // Set before the call below, which returns at once without a capture and expects mutex_ to be
  // held.
  nativeCapture_ = std::move(capture);
  prepareNativeHead();
}

// Builds the JSON while the process is healthy, since a signal handler cannot safely allocate
// memory or take locks.
void CrashReporter::prepareNativeHead() {
  if (!nativeCapture_) return;
  auto event = baseEvent("fatal");
  // Replaces the fresh id from baseEvent() with the fixed one that the crash file is named after.
  event["event_id"] = nativeEventId_;
  // Holds the event by reference, so each call prints it as trimmed so far: whole, then without
  // breadcrumbs, then without contexts as well. The user and the release stay in all three.
  const auto text = [&event] {
    return logging::AppLogger::redact(
        event.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
  };
  if (NativeCrashCapture::setHead(text())) return;
  event["breadcrumbs"] = nlohmann::ordered_json::array();  // the rest is worth more
  if (NativeCrashCapture::setHead(text())) return;
  event["contexts"] = nlohmann::ordered_json::object();
  NativeCrashCapture::setHead(text());
}

void CrashReporter::setUser(std::optional<CrashUser> user) {
  std::lock_guard lock(mutex_);
  user_ = std::move(user);
  prepareNativeHead();
}

std::optional<CrashUser> CrashReporter::user() const {
  std::lock_guard lock(mutex_);
  return user_;
}

void CrashReporter::setContext(const std::string& key, nlohmann::ordered_json value) {
  std::lock_guard lock(mutex_);
  contexts_[key] = bounded(std::move(value));
  prepareNativeHead();
}

void CrashReporter::addBreadcrumb(const std::string& category, const std::string& message,
                                  nlohmann::ordered_json data) {
  std::lock_guard lock(mutex_);
  // With 100 breadcrumbs held, this one makes 101 and the loop below drops the front, which is the
  // oldest.
  breadcrumbs_.push_back({category, message, bounded(std::move(data)), nowIso()});
  while (breadcrumbs_.size() > kMaxBreadcrumbs) breadcrumbs_.pop_front();
  // Prints the whole scope again while native capture is on, so a breadcrumb costs more than the
  // append.
  prepareNativeHead();
}

std::deque<Breadcrumb> CrashReporter::breadcrumbs() const {
  std::lock_guard lock(mutex_);
  return breadcrumbs_;
}

// Takes no lock itself: mutex_ is the caller's business.
nlohmann::ordered_json CrashReporter::baseEvent(const std::string& level) const {
  nlohmann::ordered_json event;
  event["event_id"] = QUuid::createUuid().toString(QUuid::Id128).toStdString();
  event["timestamp"] = nowIso();
  event["level"] = level;
  event["release"] = options_.release.toStdString();
  event["project"] = options_.projectAddress.toStdString();
  // The name goes along only when sendDefaultPii is set; otherwise the id stands alone, and
  // without a user the field is absent.
  if (user_ && options_.sendDefaultPii) {
    event["user"] = {{"id", user_->id.toStdString()}, {"username", user_->name.toStdString()}};
  } else if (user_) {
    event["user"] = {{"id", user_->id.toStdString()}};
  }
  // Made an object explicitly, because a default JSON value is null and isWellFormedEvent()
  // rejects a null "contexts". The breadcrumbs start as an array for the same reason.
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
  // QSaveFile writes to a temporary file and renames it on commit, so a reader of the outbox never
  // meets half an event; the early returns below leave no ".json" file behind.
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
    // The capturing method still holds mutex_ here, so a listener that called back into a locking
    // method of this reporter would deadlock.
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
  // This type, together with the "feedback" field, is what makes envelopeOf() send the event as a
  // feedback item.
  event["type"] = "feedback";
  event["feedback"] = {{"message", message}, {"name", name}};
  // A context with the name of one in the scope replaces it in this event alone; contexts_ is not
  // changed.
  for (const auto& [key, value] : contexts) event["contexts"][key] = bounded(value);
  return store(std::move(event));
}

std::string CrashReporter::captureFatal(const std::string& description) {
  // Called from the terminate handler: never wait for a lock another frame of this thread may
  // already hold.
  std::unique_lock lock(mutex_, std::try_to_lock);
  auto event = baseEvent("fatal");
  event["exception"] = {{"type", "terminate"}, {"value", description}};
  // A fixed array on the stack, so taking the trace needs no heap for it. The size is passed in
  // bytes: 128 pointers make 1024 on a 64-bit build.
  boost::stacktrace::detail::native_frame_ptr_t frames[kMaxFatalFrames] = {};
  const std::size_t count = boost::stacktrace::safe_dump_to(0, frames, sizeof frames);
  std::vector<std::uintptr_t> addresses;
  for (std::size_t i = 0; i < count && i < kMaxFatalFrames; ++i) {
    addresses.push_back(reinterpret_cast<std::uintptr_t>(frames[i]));
  }
  // The stack was taken in this very process, so one memory map serves for both map arguments.
  const MemoryMap now = MemoryMap::ofThisProcess();
  event["exception"]["stacktrace"] = {{"frames", framesOf(addresses, now, now)}};
  // Skips the listener and the bounds, as the process is about to abort; the next init() on this
  // directory applies the bounds.
  return store(std::move(event), false);
}

}  // namespace solvane::crash
