/*
 * Builds a plain-text report about the signed-in account and can upload the boards it finds. Three
 * coroutines sit behind the view model's commands, and collection and upload write through append,
 * which extends report_ and publishes the same text to listeners. Collection also fills
 * snapshots_, the only source the upload reads, so an upload started before any board was read
 * sends no board. Copying takes report_ as it stands at that moment.
 */
#include "app/settings/diagnostics_view_model.h"

#include "app/account/masked_secret.h"
#include "toolkit/crash/crash_reporter.h"

#include <QClipboard>
#include <QGuiApplication>

#include <nlohmann/json.hpp>

namespace solvane::app {
namespace {

// A missing value reads "null", which keeps it apart from an empty string, shown as nothing at
// all.
QString textOf(const std::optional<QString>& value) {
  return value ? *value : QStringLiteral("null");
}

QString textOf(const AppErrorPtr& error) {
  return error ? QString::fromStdString(error->toString()) : QStringLiteral("null");
}

// "{key: value, ...}" in the object's own key order, values as JSON scalars show them.
QString textForm(const nlohmann::ordered_json& object) {
  QString text = QStringLiteral("{");
  bool first = true;
  for (const auto& [key, value] : object.items()) {
    if (!first) text += QStringLiteral(", ");
    first = false;
    // Strings are taken raw because dump() would put them in quotes: a string a = "x" and a number
    // b = 3 give "{a: x, b: 3}".
    text += QString::fromStdString(key) + QStringLiteral(": ") +
            QString::fromStdString(value.is_string() ? value.get<std::string>() : value.dump());
  }
  return text + QStringLiteral("}");
}

QString userText(const AuthUser& user) {
  return QStringLiteral("\n用户认证信息: \nID: ") + QString::number(user.id) +
         QStringLiteral("\nname: ") + user.name + QStringLiteral("\navatarURL: ") +
         textOf(user.avatarUrl) + QStringLiteral("\nphone: ") + textOf(user.phone) +
         QStringLiteral("\nbound: ") +
         (user.isBound ? QStringLiteral("true") : QStringLiteral("false")) +
         QStringLiteral("\nlessonCount: ") + QString::number(user.lessonCount) +
         QStringLiteral("\nrankTitle: ") + textOf(user.rankTitle) + QStringLiteral("\nclientID: ") +
         DiagnosticsViewModel::masked(user.clientId) + QStringLiteral("\ntoken: ") +
         DiagnosticsViewModel::masked(user.token) + QStringLiteral("\n");
}

// Counts QString's UTF-16 units, not encoded bytes: 1536 units give "1.500 KB".
QString kilobytes(qsizetype characters) {
  return QString::number(static_cast<double>(characters) / 1024.0, 'f', 3) +
         QStringLiteral(" KB\n");
}

}  // namespace

// The commands capture a bare `this`; the coroutines they start take a shared owner themselves.
DiagnosticsViewModel::DiagnosticsViewModel(DiagnosticsServices services)
    : services_(std::move(services)),
      collectCommand_([this] { return collect(); }),
      uploadCommand_([this] { return upload(); }),
      copyCommand_([this] { return copy(); }) {}

DiagnosticsViewModel::~DiagnosticsViewModel() = default;

const std::vector<std::pair<std::optional<DiagnosticsSubject>, QString>>&
DiagnosticsViewModel::subjects() {
  // Built once and kept for the life of the program, so a caller may hold the reference across a
  // co_await, as the collection does.
  static const std::vector<std::pair<std::optional<DiagnosticsSubject>, QString>> labels{
      {DiagnosticsSubject::math, QStringLiteral("math")},
      {DiagnosticsSubject::english, QStringLiteral("english")},
      {DiagnosticsSubject::chinese, QStringLiteral("chinese")},
      {std::nullopt, QStringLiteral("unknown")}};
  return labels;
}

QString DiagnosticsViewModel::masked(const QString& secret) { return maskedSecret(secret); }

void DiagnosticsViewModel::append(const QString& text) {
  report_ += text;
  // After dispose the report still grows; only the listeners stop hearing of it.
  if (!disposed_) lines_.publish(text);
}

QCoro::Task<VoidResult> DiagnosticsViewModel::collect() {
  // Held in the coroutine frame, this keeps the object alive across each co_await.
  // shared_from_this throws if no shared_ptr owns the object.
  const std::shared_ptr<DiagnosticsViewModel> self = shared_from_this();
  append(services_.now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")));
  append(QStringLiteral("\n开始收集信息...\n"));
  // A copy, so the preferences and all boards are read for the same user id even if the account
  // changes during a wait.
  const std::optional<AuthUser> user = services_.auth.currentUser();
  if (!user) {
    append(QStringLiteral("\n无用户认证信息\n"));
    co_return VoidResult::ok();
  }
  append(userText(*user));

  append(QStringLiteral("\n偏好设置: \n"));
  auto load = services_.preferences.load(user->id);
  const Result<Preferences> preferences = co_await std::move(load);
  // A failure is written into the report and the collection goes on to the boards.
  if (preferences.isOk()) {
    append(textForm(preferences.value().toJson()) + QStringLiteral("\n"));
  } else {
    append(QStringLiteral("获取失败: ") + textOf(preferences.error()) + QStringLiteral("\n"));
  }

  append(QStringLiteral("\n白板快照数据: \n"));
  for (const auto& [subject, label] : subjects()) {
    // Written before the read, so the label is already on show while its board is loading.
    append(label + QStringLiteral(": "));
    auto read = services_.readSnapshot(subject, user->id);
    const Result<std::optional<QString>> text = co_await std::move(read);
    if (text.isError()) {
      append(QStringLiteral("failed: ") + textOf(text.error()) + QStringLiteral("\n"));
    } else if (const std::optional<QString>& found = text.value(); found) {
      // A stored but empty text is kept for upload too, though its line reads "0.000 KB" just as
      // for a board with nothing stored.
      snapshots_.emplace_back(label, *found);
      append(kilobytes(found->size()));
    } else {
      append(kilobytes(0));
    }
  }
  co_return VoidResult::ok();
}

QCoro::Task<VoidResult> DiagnosticsViewModel::upload() {
  const std::shared_ptr<DiagnosticsViewModel> self = shared_from_this();
  append(QStringLiteral("\n开始上传诊断信息...\n"));
  nlohmann::ordered_json uploaded = nlohmann::ordered_json::object();
  // The loop suspends at each upload, and a collection running meanwhile may add to snapshots_ and
  // move its elements; the copy keeps the iteration valid.
  const std::vector<std::pair<QString, QString>> snapshots = snapshots_;
  for (const auto& [label, text] : snapshots) {
    auto upload = services_.uploader.upload(text);
    const Result<QString> stored = co_await std::move(upload);
    if (stored.isOk()) {
      // Only boards that were stored get an entry, so the feedback carries an empty object when
      // every upload fails.
      uploaded[label.toStdString()] = stored.value().toStdString();
      append(QStringLiteral("Snapshot ") + label + QStringLiteral(" 上传成功: ") + stored.value() +
             QStringLiteral("\n"));
    } else {
      append(QStringLiteral("Snapshot ") + label + QStringLiteral(" 上传失败: ") +
             textOf(stored.error()) + QStringLiteral("\n"));
    }
  }
  if (services_.crashReporter) {
    // Asked for again after the uploads, so the feedback names whoever is signed in by then.
    const std::optional<AuthUser>& user = services_.auth.currentUser();
    const QString name = user ? user->name + QStringLiteral(" - ") + QString::number(user->id)
                              : QStringLiteral("未知用户");
    services_.crashReporter->captureFeedback("诊断信息", name.toStdString(),
                                             {{"snapshots", std::move(uploaded)}});
  }
  append(QStringLiteral("诊断信息上传完成\n"));
  // Failed uploads show in the report alone; the command itself still ends as a success.
  co_return VoidResult::ok();
}

QCoro::Task<VoidResult> DiagnosticsViewModel::copy() {
  QGuiApplication::clipboard()->setText(report_);
  co_return VoidResult::ok();
}

void DiagnosticsViewModel::dispose() {
  disposed_ = true;
  collectCommand_.dispose();
  uploadCommand_.dispose();
  copyCommand_.dispose();
}

}  // namespace solvane::app
