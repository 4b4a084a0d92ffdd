#pragma once

#include "app/account/auth_repository.h"
#include "app/account/diagnostics_uploader.h"
#include "app/account/preferences_repository.h"
#include "toolkit/core/async_command.h"
#include "toolkit/core/event_stream.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace solvane::crash {
class CrashReporter;
}

namespace solvane::app {

// The stored boards the report covers: one per lesson subject, and the board without a subject.
enum class DiagnosticsSubject { math, english, chinese };

// Reads the text of a user's stored board for one subject (none: the board without a subject);
// none when nothing is stored. The composition root hands in the whiteboard store's reader.
using SnapshotTextReader = std::function<QCoro::Task<Result<std::optional<QString>>>(
    std::optional<DiagnosticsSubject> subject, std::int64_t userId)>;

// What the diagnostics page works with.
struct DiagnosticsServices {
  AuthRepository& auth;
  PreferencesRepository& preferences;
  DiagnosticsUploader& uploader;
  SnapshotTextReader readSnapshot;
  crash::CrashReporter* crashReporter = nullptr;
  // The local time the report starts with.
  std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
};

// The diagnostics report: what the app knows of the signed-in account, its preferences and its
// stored boards, as a text that only grows. The boards found are kept for an upload, which
// stores each with the service and files a feedback naming the stored objects. Secrets are
// masked; the report itself is never logged.
//
// Made with std::make_shared: a collection or an upload that is still running when the page
// goes finishes in the background (its lines go nowhere visible, the feedback is still filed).
class DiagnosticsViewModel final : public std::enable_shared_from_this<DiagnosticsViewModel> {
 public:
  explicit DiagnosticsViewModel(DiagnosticsServices services);
  ~DiagnosticsViewModel();
  DiagnosticsViewModel(const DiagnosticsViewModel&) = delete;
  DiagnosticsViewModel& operator=(const DiagnosticsViewModel&) = delete;

  // The labels of the boards, in report order; the last one is the board without a subject.
  static const std::vector<std::pair<std::optional<DiagnosticsSubject>, QString>>& subjects();
  // "******" and the value's last eight characters; "******" alone for eight or fewer.
  static QString masked(const QString& secret);

  const QString& report() const { return report_; }
  // Each text appended to the report, delivered from the event loop while not disposed.
  EventStream<QString>& lines() { return lines_; }
  // Boards read by the collection, by label in report order.
  const std::vector<std::pair<QString, QString>>& snapshotTexts() const { return snapshots_; }

  AsyncCommand<void>& collectCommand() { return collectCommand_; }
  AsyncCommand<void>& uploadCommand() { return uploadCommand_; }
  AsyncCommand<void>& copyCommand() { return copyCommand_; }

  // Stops publishing lines and disposes the commands.
  void dispose();

 private:
  QCoro::Task<VoidResult> collect();
  QCoro::Task<VoidResult> upload();
  QCoro::Task<VoidResult> copy();
  void append(const QString& text);

  DiagnosticsServices services_;
  QString report_;
  EventStream<QString> lines_;
  std::vector<std::pair<QString, QString>> snapshots_;
  AsyncCommand<void> collectCommand_;
  AsyncCommand<void> uploadCommand_;
  AsyncCommand<void> copyCommand_;
  bool disposed_ = false;
};

}  // namespace solvane::app
