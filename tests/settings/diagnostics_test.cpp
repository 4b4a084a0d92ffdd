/*
 * Checks the diagnostics page end to end: opening it collects a text report on the account,
 * preferences and boards, and confirming an alert uploads the boards and files a feedback event
 * naming those stored. The main fixture swaps in a page with a fixed clock and a fake board
 * reader, so its boards must be filled before the page opens; the route test at the end keeps the
 * standard page and reads a file of the whiteboard store. Feedback is read back from the crash
 * reporter's outbox directory, and uploads from the lesson service's recorded requests.
 */
#include "app/settings/diagnostics_page.h"
#include "app/settings/diagnostics_view_model.h"
#include "app/whiteboard/whiteboard_store.h"
#include "tests/settings/settings_fixture.h"

#include <QClipboard>
#include <QCoro/QCoroTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStackedWidget>

#include <map>

namespace solvane::app {
namespace {

using solvane::testing::drainEvents;
using solvane::testing::waitUntil;
using testing::await;
using testing::kSeededId;

// One masking case; name becomes the suffix of the generated test's name, so it must be unique and
// made of letters, digits or underscores.
struct MaskRow {
  const char* name;
  QString secret;
  QString shown;
};

class Masking : public ::testing::TestWithParam<MaskRow> {};

TEST_P(Masking, KeepsOnlyTheLastEightCharactersOfALongerSecret) {
  EXPECT_EQ(DiagnosticsViewModel::masked(GetParam().secret), GetParam().shown);
}

// Eight characters is the boundary: nine still show their last eight, while eight or fewer are
// hidden entirely. The six stars do not vary with the length, so they give nothing away about it.
// The wide row has 11 characters and keeps 8, which shows that characters are counted, not UTF-8
// bytes.
INSTANTIATE_TEST_SUITE_P(Secrets, Masking,
                         ::testing::Values(MaskRow{"long", "abcdefghijklmnop", "******ijklmnop"},
                                           MaskRow{"nine", "123456789", "******23456789"},
                                           MaskRow{"eight", "12345678", "******"},
                                           MaskRow{"short", "abc", "******"},
                                           MaskRow{"empty", "", "******"},
                                           MaskRow{"wide",
                                                   QString::fromUtf8("令牌一二三四五六七八九"),
                                                   QString::fromUtf8("******二三四五六七八九")}),
                         [](const auto& row) { return std::string(row.param.name); });

// The diagnostics page on the panel's stack, over the stored boards of a fake reader (by label;
// "fail" makes the read fail) and the account services against the local lesson service.
class DiagnosticsTest : public testing::SettingsFixture {
 protected:
  AppPages pages() override {
    AppPages built = SettingsFixture::pages();
    built.settingsDiagnostic = [this](const PageContext& context) {
      // The clock is fixed, so the report's first line is 2026-03-04 05:06:07.089 on this page and
      // whole reports can be compared.
      DiagnosticsServices services{
          auth(),
          preferences(),
          registry.get<DiagnosticsUploader>(),
          [this](std::optional<DiagnosticsSubject> subject, std::int64_t userId) {
            return readBoard(subject, userId);
          },
          &context.platform.crashReporter(),
          [] { return QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7, 89)); }};
      return new DiagnosticsPage(std::move(services));
    };
    return built;
  }

  // Parameters are taken by value because the coroutine can suspend: copies live in its frame,
  // where references could dangle.
  QCoro::Task<Result<std::optional<QString>>> readBoard(std::optional<DiagnosticsSubject> subject,
                                                        std::int64_t userId) {
    using R = Result<std::optional<QString>>;
    readsFor.push_back(userId);
    if (slowReads) co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    // Stays as it is when no subject matches, so such a read looks up the board labelled unknown.
    QString label = QStringLiteral("unknown");
    for (const auto& [s, l] : DiagnosticsViewModel::subjects()) {
      if (s == subject) label = l;
    }
    const auto found = boards.find(label);
    // A board that was never stored is a success without a value, which the report shows as 0.000
    // KB.
    if (found == boards.end()) co_return R::ok(std::nullopt);
    if (found->second == QStringLiteral("fail")) {
      co_return R::error(makeError("FileSystemException", "cannot read " + label.toStdString()));
    }
    co_return R::ok(found->second);
  }

  void openDiagnostics() {
    openSettings();
    ASSERT_TRUE(dialog->pushNamed(QStringLiteral("settingsDiagnostic")).isOk());
    page = qobject_cast<DiagnosticsPage*>(settingsTop());
    ASSERT_NE(page, nullptr);
    // Pushing the page starts the collection by itself; its result marks the end. Draining
    // afterwards lets the view catch up with the model.
    ASSERT_TRUE(
        waitUntil([this] { return page->viewModel().collectCommand().result().has_value(); }));
    drainEvents();
  }

  QString reportShown() const { return page->reportView()->toPlainText(); }

  // Confirms the upload's warning and waits for the upload to end.
  void upload() {
    click(page->uploadButton());
    ASSERT_TRUE(waitForAlert());
    EXPECT_EQ(alertText("alertTitle"), "警告");
    EXPECT_EQ(alertText("alertMessage"), "诊断信息包含敏感数据，请勿公开或随意泄露给他人");
    EXPECT_EQ(alert()->confirmButton()->text(), "确认上传");
    EXPECT_EQ(alert()->cancelButton()->text(), "取消");
    answerAlert(true);
    // Suited to the first upload on a page only: before a later one the report can already end
    // with this line, and the wait would return at once.
    ASSERT_TRUE(waitUntil(
        [this] {
          return page->viewModel().report().endsWith(QStringLiteral("诊断信息上传完成\n"));
        },
        std::chrono::seconds(30)));
  }

  // The feedback events in the crash reporter's outbox.
  std::vector<nlohmann::ordered_json> feedbacks() const {
    std::vector<nlohmann::ordered_json> found;
    for (const QString& name : QDir(outbox.path()).entryList(QDir::Files)) {
      QFile file(outbox.path() + "/" + name);
      if (!file.open(QIODevice::ReadOnly)) continue;
      // With exceptions off, a file that is not valid JSON parses to a discarded value, which
      // is_object() rejects. That matters when a test polls this while the reporter may still be
      // writing.
      auto event = nlohmann::ordered_json::parse(file.readAll().toStdString(), nullptr, false);
      if (event.is_object() && event.value("type", "") == "feedback") found.push_back(event);
    }
    return found;
  }

  std::vector<lesson::ServiceRequest> uploads() const {
    std::vector<lesson::ServiceRequest> puts;
    for (const auto& request : service.requests()) {
      if (request.method == "PUT") puts.push_back(request);
    }
    return puts;
  }

  std::map<QString, QString> boards;
  std::vector<std::int64_t> readsFor;
  bool slowReads = false;
  QPointer<DiagnosticsPage> page;
};

TEST_F(DiagnosticsTest, SignedOutTheReportSaysSoAndTheUploadFilesAnUnknownUsersFeedback) {
  openDiagnostics();
  EXPECT_EQ(page->viewModel().report(),
            "2026-03-04 05:06:07.089\n开始收集信息...\n\n无用户认证信息\n");
  EXPECT_EQ(reportShown(), page->viewModel().report());
  EXPECT_TRUE(readsFor.empty());
  EXPECT_TRUE(page->uploadButton()->isEnabled());

  upload();
  EXPECT_TRUE(uploads().empty());
  EXPECT_TRUE(requestsTo(QStringLiteral("/api/diagnostics/files/")).empty());
  const auto filed = feedbacks();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["feedback"]["message"], "诊断信息");
  EXPECT_EQ(filed[0]["feedback"]["name"], "未知用户");
  EXPECT_EQ(filed[0]["contexts"]["snapshots"], nlohmann::ordered_json::object());
  EXPECT_TRUE(page->viewModel().report().endsWith("\n开始上传诊断信息...\n诊断信息上传完成\n"));
}

TEST_F(DiagnosticsTest, TheReportListsTheAccountWithMaskedSecretsThePreferencesAndBoardSizes) {
  signIn();
  AuthUser user = *auth().currentUser();
  // Seventeen characters, so the report keeps the last eight: ******23456789.
  user.clientId = QStringLiteral("client-0123456789");
  auth().setCurrentUser(user);
  Preferences stored;
  stored.pttKeyboardKeyId = 'v';
  stored.boardPressureEnabled = true;
  storePreferences(stored);
  testing::LogCapture log;
  // Sizes are characters divided by 1024: 2048 give 2.000 KB, and 1024 copies of a character that
  // takes three bytes in UTF-8 give 1.000 KB, not 3.000. The english read fails and takes one
  // line, and chinese is left out, giving 0.000 KB.
  boards = {{"math", QString(2048, QLatin1Char('x'))},
            {"english", "fail"},
            {"unknown", QString(1024, QChar(0x4E2D))}};
  openDiagnostics();

  const QString expected =
      QStringLiteral("2026-03-04 05:06:07.089\n开始收集信息...\n") +
      "\n用户认证信息: \nID: " + QString::number(user.id) + "\nname: " + user.name +
      "\navatarURL: " + user.avatarUrl.value_or("null") +
      "\nphone: " + user.phone.value_or("null") + "\nbound: " + (user.isBound ? "true" : "false") +
      "\nlessonCount: " + QString::number(user.lessonCount) +
      "\nrankTitle: " + user.rankTitle.value_or("null") + "\nclientID: ******23456789" +
      "\ntoken: ******" + user.token.right(8) + "\n" +
      "\n偏好设置: \n{physicalPttEnabled: false, pttKeyboardKeyId: 118, boardPressureEnabled: "
      "true}\n" +
      "\n白板快照数据: \nmath: 2.000 KB\nenglish: failed: FileSystemException: cannot read "
      "english\nchinese: 0.000 KB\nunknown: 1.000 KB\n";
  EXPECT_EQ(page->viewModel().report(), expected);
  EXPECT_FALSE(page->viewModel().report().contains(user.token)) << "the token is masked";
  EXPECT_EQ(log.text().find(user.token.toStdString()), std::string::npos) << "nor logged";
  // One read per subject, four in all; the failing one does not stop those after it.
  EXPECT_EQ(readsFor, (std::vector<std::int64_t>(4, kSeededId)));
  EXPECT_EQ(reportShown(), expected);
}

TEST_F(DiagnosticsTest, UnreadablePreferencesAreALineOfTheReport) {
  signIn();
  // Written straight to the storage key, because save() takes a Preferences value and could not
  // produce malformed text.
  ASSERT_TRUE(
      await(store->write<QString>(LocalStore::preferencesKey(kSeededId), QStringLiteral("{oops")))
          .isOk());
  openDiagnostics();
  EXPECT_TRUE(page->viewModel().report().contains(
      "\n偏好设置: \n获取失败: FormatException: stored preferences are not valid JSON\n"));
  EXPECT_TRUE(
      page->viewModel().report().contains("\n白板快照数据: \nmath: 0.000 KB\nenglish: 0.000 "
                                          "KB\nchinese: 0.000 KB\nunknown: 0.000 KB\n"));
}

TEST_F(DiagnosticsTest, EachBoardIsUploadedOnceWithoutAuthorizationAndTheFeedbackNamesThem) {
  signIn();
  boards = {{"math", "{\"elements\":[1]}"}, {"chinese", "{\"elements\":[2]}"}};
  openDiagnostics();
  EXPECT_EQ(page->viewModel().snapshotTexts().size(), 2u);
  upload();

  const auto puts = uploads();
  ASSERT_EQ(puts.size(), 2u);
  // Uploads follow the subject order, math before chinese, not the alphabetical order of the map.
  EXPECT_EQ(puts[0].body, "{\"elements\":[1]}");
  EXPECT_EQ(puts[1].body, "{\"elements\":[2]}");
  for (const auto& put : puts) {
    EXPECT_FALSE(put.header("authorization").has_value());
    EXPECT_TRUE(put.path.startsWith("/uploads/diagnostics/"));
  }
  EXPECT_EQ(service.state().uploads.size(), 2u);
  const QString report = page->viewModel().report();
  // The captured keys are compared with the filed feedback below, and the closing anchor makes
  // sure that no line follows the upload's last one.
  const QRegularExpression lines(
      "\n开始上传诊断信息...\nSnapshot math 上传成功: (diagnostics/\\S+\\.json)\nSnapshot chinese "
      "上传成功: (diagnostics/\\S+\\.json)\n诊断信息上传完成\n$");
  const auto match = lines.match(report);
  ASSERT_TRUE(match.hasMatch()) << report.toStdString();

  const auto filed = feedbacks();
  ASSERT_EQ(filed.size(), 1u);
  const AuthUser& user = *auth().currentUser();
  EXPECT_EQ(filed[0]["feedback"]["name"],
            (user.name + " - " + QString::number(user.id)).toStdString());
  // Built in upload order, because ordered_json compares members in sequence.
  nlohmann::ordered_json keys = nlohmann::ordered_json::object();
  keys["math"] = match.captured(1).toStdString();
  keys["chinese"] = match.captured(2).toStdString();
  EXPECT_EQ(filed[0]["contexts"]["snapshots"], keys);
}

TEST_F(DiagnosticsTest, AFailedUploadIsALineAndTheFeedbackHoldsOnlyWhatWasStored) {
  signIn();
  boards = {{"math", "{\"a\":1}"}, {"english", "{\"b\":2}"}};
  openDiagnostics();
  // Armed once the collection is over, so the drop falls on the first board's upload; english
  // comes second and goes through.
  service.dropNextRequests(lesson::ConnectionRouter::RequestDrop::afterBody);
  upload();
  const QString report = page->viewModel().report();
  EXPECT_TRUE(report.contains("Snapshot math 上传失败: ")) << report.toStdString();
  EXPECT_TRUE(report.contains("Snapshot english 上传成功: diagnostics/")) << report.toStdString();
  const auto filed = feedbacks();
  ASSERT_EQ(filed.size(), 1u);
  EXPECT_EQ(filed[0]["contexts"]["snapshots"].size(), 1u);
  EXPECT_TRUE(filed[0]["contexts"]["snapshots"].contains("english"));
}

TEST_F(DiagnosticsTest, CancellingTheWarningUploadsNothing) {
  signIn();
  boards = {{"math", "{}"}};
  openDiagnostics();
  click(page->uploadButton());
  ASSERT_TRUE(waitForAlert());
  answerAlert(false);
  drainEvents();
  EXPECT_TRUE(uploads().empty());
  EXPECT_TRUE(feedbacks().empty());
  EXPECT_FALSE(page->viewModel().uploadCommand().result().has_value());
}

TEST_F(DiagnosticsTest, TheUploadButtonWaitsForTheCollectionAndIsOffWhileUploading) {
  signIn();
  boards = {{"math", "{}"}};
  slowReads = true;
  // Opened by hand because openDiagnostics() waits for the collection to end, and the button has
  // to be seen before that.
  openSettings();
  ASSERT_TRUE(dialog->pushNamed(QStringLiteral("settingsDiagnostic")).isOk());
  page = qobject_cast<DiagnosticsPage*>(settingsTop());
  ASSERT_NE(page, nullptr);
  drainEvents();
  EXPECT_FALSE(page->uploadButton()->isEnabled()) << "the collection is still reading";
  ASSERT_TRUE(waitUntil([this] { return page->uploadButton()->isEnabled(); }));

  // One pair per change of the upload command: a run adds {true, false} when it starts and {false,
  // true} when it ends. After run 1 there are 2 pairs, after run 2 there are 4, which is what the
  // loop waits for.
  std::vector<std::pair<bool, bool>> runningAndEnabled;
  NotifierSignal watch(page->viewModel().uploadCommand());
  QObject::connect(&watch, &NotifierSignal::changed, [&] {
    runningAndEnabled.emplace_back(page->viewModel().uploadCommand().running(),
                                   page->uploadButton()->isEnabled());
  });
  for (int run = 1; run <= 2; ++run) {
    click(page->uploadButton());
    ASSERT_TRUE(waitForAlert());
    answerAlert(true);
    ASSERT_TRUE(
        waitUntil([&] { return runningAndEnabled.size() == 2u * run; }, std::chrono::seconds(30)));
  }
  EXPECT_EQ(runningAndEnabled, (std::vector<std::pair<bool, bool>>{
                                   {true, false}, {false, true}, {true, false}, {false, true}}));
  EXPECT_EQ(uploads().size(), 2u) << "a second upload sends the same board again";
}

TEST_F(DiagnosticsTest, CopyPutsTheWholeReportOnTheClipboardAndWarns) {
  signIn();
  openDiagnostics();
  auto* control = page->copyControl();
  EXPECT_EQ(control->currentIndex(), 0);
  auto* copy = qobject_cast<QAbstractButton*>(control->currentWidget());
  ASSERT_NE(copy, nullptr);
  std::vector<int> shown;
  NotifierSignal watch(page->viewModel().copyCommand());
  QObject::connect(&watch, &NotifierSignal::changed,
                   [&] { shown.push_back(control->currentIndex()); });
  click(copy);
  // Checked with no wait in between, so both changes, to the spinner and back, must happen within
  // the click.
  EXPECT_EQ(shown, (std::vector<int>{1, 0})) << "the spinner stands in while copying";
  EXPECT_EQ(QGuiApplication::clipboard()->text(), page->viewModel().report());
  EXPECT_FALSE(QGuiApplication::clipboard()->text().contains(*auth().token()));
  ASSERT_TRUE(waitForAlert());
  EXPECT_EQ(alertText("alertTitle"), "诊断信息已复制");
  EXPECT_EQ(alertText("alertMessage"), "诊断信息包含敏感数据，请勿公开或随意泄露给他人");
}

TEST_F(DiagnosticsTest, ALongReportScrollsToItsEnd) {
  signIn();
  boards = {{"math", "{}"}};
  openDiagnostics();
  // A successful run appends four lines, a blank one, the start, the board's result and the end,
  // so eight add 32 and overflow the view.
  for (int i = 0; i < 8; ++i) {
    click(page->uploadButton());
    ASSERT_TRUE(waitForAlert());
    answerAlert(true);
    // The button is off while an upload runs, so its return marks the end; the report's last line
    // could not, as it repeats from run to run.
    ASSERT_TRUE(
        waitUntil([this] { return page->uploadButton()->isEnabled(); }, std::chrono::seconds(30)));
  }
  QScrollBar* bar = page->reportView()->verticalScrollBar();
  // Without this the next check could pass trivially, as 0 equals 0 when nothing scrolls.
  ASSERT_GT(bar->maximum(), 0);
  EXPECT_TRUE(waitUntil([bar] { return bar->value() == bar->maximum(); }));
}

TEST_F(DiagnosticsTest, LeavingDuringAnUploadStillFilesTheFeedback) {
  signIn();
  boards = {{"math", "{}"}, {"english", "{}"}};
  openDiagnostics();
  click(page->uploadButton());
  ASSERT_TRUE(waitForAlert());
  answerAlert(true);
  // Leaves with the upload just confirmed; the checks below show that it runs to the end, both
  // boards included, after the page is destroyed.
  click(page->findChild<QAbstractButton*>("navigationBack"));
  ASSERT_TRUE(waitUntil([this] { return page.isNull(); }));
  ASSERT_TRUE(waitUntil([this] { return feedbacks().size() == 1; }, std::chrono::seconds(30)));
  EXPECT_EQ(uploads().size(), 2u);
}

// The route table's own page reads the boards the whiteboard store keeps for the pupil.
class DiagnosticsRouteTest : public testing::SettingsFixture {};

TEST_F(DiagnosticsRouteTest, ReportsTheStoredBoardOfEachSubject) {
  signIn();
  auto& boards = registry.get<whiteboard::WhiteboardStore>();
  const auto path = boards.snapshotPath(whiteboard::SnapshotSubject::english, kSeededId);
  ASSERT_TRUE(path.isOk());
  // The store has saved nothing yet, so the directory may not exist and opening the file for
  // writing would fail.
  ASSERT_TRUE(QDir().mkpath(QFileInfo(path.value()).path()));
  QFile file(path.value());
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray(3072, 'a'));
  // Closing flushes the data; the page must find all 3072 bytes, which at 1024 to the KB read as
  // 3.000.
  file.close();
  openSettings();
  ASSERT_TRUE(dialog->pushNamed(QStringLiteral("settingsDiagnostic")).isOk());
  auto* page = qobject_cast<DiagnosticsPage*>(settingsTop());
  ASSERT_NE(page, nullptr);
  ASSERT_TRUE(
      waitUntil([page] { return page->viewModel().collectCommand().result().has_value(); }));
  EXPECT_TRUE(
      page->viewModel().report().endsWith("\n白板快照数据: \nmath: 0.000 KB\nenglish: 3.000 "
                                          "KB\nchinese: 0.000 KB\nunknown: 0.000 KB\n"))
      << page->viewModel().report().toStdString();
}

}  // namespace
}  // namespace solvane::app
