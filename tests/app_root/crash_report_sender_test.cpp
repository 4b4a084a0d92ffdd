/*
 * Follows crash reports from the outbox folder to the server. A CrashReporter writes events as
 * files, a CrashReportSender posts them and removes those that were taken or cannot be read, and a
 * lesson service inside the test process receives them. wake() starts the sending; after a failure
 * the sender pauses and tries again by itself. Answers arrive later, so the tests wait for a state
 * with waitUntil(). They compare the files still waiting with the envelopes received, which shows
 * both a lost report and one sent twice.
 */
#include "app/crash_report_sender.h"

#include "tests/support/wait.h"
#include "toolkit/core/work_in_flight.h"
#include "toolkit/crash/crash_reporter.h"
#include "tools/lesson_service/lesson_service.h"
#include "tools/lesson_service/rest_handlers.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include <unistd.h>

namespace solvane::app {
namespace {

using namespace std::chrono_literals;
using solvane::testing::drainEvents;
using solvane::testing::waitUntil;

// A port nothing listens on (for the moment).
quint16 freePort() {
  // Port 0 lets the system pick a free port, and the probe gives it up again when it is destroyed
  // on return.
  QTcpServer probe;
  probe.listen(QHostAddress::LocalHost, 0);
  return probe.serverPort();
}

// A crash reporter writing to a temporary outbox, and senders of it to the local lesson service.
class CrashReportSenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The outbox is set to the temporary folder before anything is captured, so no report lands
    // elsewhere.
    reporter.init([this](crash::CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
    service.setConsole([](const QString&) {});
  }

  // Port 0 takes any free port, read back with service.port(). A fixed one is for the test whose
  // sender knows the address before the service is up.
  void startService(quint16 port = 0) {
    lesson::ListenOptions listen;
    listen.port = port;
    ASSERT_TRUE(service.listen(listen).has_value());
  }

  std::unique_ptr<CrashReportSender> senderTo(quint16 port) {
    return senderToOutbox(port, dir.path());
  }

  // The sender opens the folder through a CrashOutbox of its own, so it shares nothing with the
  // reporter but the files. The key "pk" and the project "7" in the address turn up again in the
  // received envelope.
  std::unique_ptr<CrashReportSender> senderToOutbox(quint16 port, const QString& outbox) {
    const auto address =
        crash::ProjectAddress::parse(QStringLiteral("http://pk@127.0.0.1:%1/7").arg(port));
    CrashReportSender::Options options;
    // Short pauses let several tries fit into the 5 s that the tests wait. Both stay well under
    // the one second of the rate limit test, which relies on the difference.
    options.firstRetry = 200ms;
    options.longestRetry = 400ms;
    options.deadline = 5s;
    options.client = QStringLiteral("solvane/test");
    return std::make_unique<CrashReportSender>(*address, crash::CrashOutbox(outbox),
                                               std::move(options));
  }

  // Counts since the fixture was made and does not go back, so a test with several rounds must
  // subtract an earlier count.
  std::size_t received() { return service.state().envelopes.received().size(); }
  // Reads the folder anew at each call, so it shows what is on disk and not what the sender
  // believes.
  std::size_t waiting() const { return crash::CrashOutbox(dir.path()).pending().size(); }
  // The service has an envelope before the sender has dealt with the answer. Tests therefore wait
  // for this as well before they look at the outbox.
  bool settled(const CrashReportSender& sender) { return !sender.isSending(); }

  QTemporaryDir dir;
  crash::CrashReporter reporter;
  lesson::LessonService service;
};

TEST_F(CrashReportSenderTest, SendsEachEventOnceAndEmptiesTheOutbox) {
  startService();
  reporter.setUser(crash::CrashUser{"42", "pupil"});
  // Recorded before the capture so that it can go along with the event; otherwise the token check
  // below would have nothing to find.
  reporter.addBreadcrumb("http", "GET /api/user/ with authorization: Token 0123456789abcdef");
  const std::string id = reporter.captureException(std::runtime_error("boom"));
  reporter.captureFeedback("诊断信息", "pupil", {{"files", {{"keys", {"boards/1.json"}}}}});
  auto sender = senderTo(service.port());
  sender->wake();
  ASSERT_TRUE(waitUntil([&] { return received() == 2 && settled(*sender); }, 10s));
  EXPECT_EQ(waiting(), 0u);
  EXPECT_EQ(sender->sentCount(), 2);

  const lesson::ReceivedEnvelope& first = service.state().envelopes.received().front();
  EXPECT_EQ(first.project, "7");
  EXPECT_TRUE(first.auth.contains("sentry_key=pk")) << first.auth.toStdString();
  EXPECT_TRUE(first.auth.contains("sentry_client=solvane/test"));
  EXPECT_TRUE(first.body.contains(QByteArray::fromStdString(id)));
  EXPECT_FALSE(first.body.contains("0123456789abcdef")) << "no token in a sent event";
  EXPECT_TRUE(service.state().envelopes.received().back().body.contains("\"type\":\"feedback\""));

  sender->wake();  // nothing waits: nothing is sent again
  // Gives a second sending, if one were wrongly started, a chance to show before the count is
  // compared.
  drainEvents(5);
  ASSERT_TRUE(waitUntil([&] { return settled(*sender); }));
  EXPECT_EQ(received(), 2u);
}

TEST_F(CrashReportSenderTest, ARateLimitIsWaitedOutAsItsRetryAfterSays) {
  startService();
  // One envelope is refused with a wait of one second; the try after it is accepted.
  service.state().envelopes.refuseNext(1, 1);
  reporter.captureException(std::runtime_error("boom"));
  auto sender = senderTo(service.port());
  QElapsedTimer clock;
  clock.start();
  sender->wake();
  ASSERT_TRUE(waitUntil([&] { return sender->pause().has_value(); }, 5s));
  // The sender's own pauses are at most 400 ms here, so more than 500 ms left shows that the
  // service's second is being used.
  EXPECT_GT(sender->pause()->count(), 500);
  EXPECT_EQ(waiting(), 1u) << "kept until the service takes it";
  sender->wake();  // asking meanwhile does not cut the wait short
  ASSERT_TRUE(waitUntil([&] { return received() == 1; }, 5s));
  // Not a moment before the second the service asked for.
  EXPECT_GE(clock.elapsed(), 1000);
  // Receipt comes first and the file goes only after the answer, hence a second wait.
  ASSERT_TRUE(waitUntil([&] { return waiting() == 0 && settled(*sender); }));
}

TEST_F(CrashReportSenderTest, RetriesWhileTheServiceIsDownAndSendsWhenItIsBack) {
  // The sender gets its address while nothing listens there, so the first try fails to connect and
  // leads to a pause.
  const quint16 port = freePort();
  reporter.captureException(std::runtime_error("offline"));
  auto sender = senderTo(port);
  sender->wake();
  ASSERT_TRUE(waitUntil([&] { return sender->pause().has_value(); }, 5s));
  EXPECT_EQ(waiting(), 1u);
  // No wake() follows: the retry has to come from the sender itself.
  startService(port);
  ASSERT_TRUE(waitUntil([&] { return received() == 1; }, 5s)) << "a retry after the pause";
  ASSERT_TRUE(waitUntil([&] { return waiting() == 0 && settled(*sender); }));
}

TEST_F(CrashReportSenderTest, TheLastReportOfATerminatedRunIsSentAtTheNextStart) {
  startService();
  reporter.captureFatal("uncaught exception: out of range");  // the process ends here
  // The event must be on disk as soon as captureFatal() returns, since a dying process gets no
  // further turn of the event loop.
  EXPECT_EQ(waiting(), 1u);
  // This sender knows nothing of the capture and finds the event through the folder alone.
  auto nextRun = senderTo(service.port());
  nextRun->wake();
  ASSERT_TRUE(waitUntil([&] { return received() == 1; }, 5s));
  EXPECT_TRUE(service.state().envelopes.received().front().body.contains("out of range"));
  ASSERT_TRUE(waitUntil([&] { return waiting() == 0; }));
}

TEST_F(CrashReportSenderTest, AnUnreadableEventIsDroppedAndTheRestIsSent) {
  startService();
  QFile junk(QDir(dir.path()).filePath("junk.json"));
  ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
  junk.write("{not json");
  junk.close();
  reporter.captureException(std::runtime_error("fine"));
  auto sender = senderTo(service.port());
  sender->wake();
  // The outbox empties although only one envelope arrives, so the junk file was removed without
  // being sent and did not hold up the event beside it.
  ASSERT_TRUE(waitUntil([&] { return waiting() == 0 && settled(*sender); }, 5s));
  EXPECT_EQ(received(), 1u);
}

// Writes `text` as a file of the outbox.
void writeFile(const QString& path, const QByteArray& text) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_EQ(file.write(text), text.size());
}

// `{"a":[[[…]]]}` nested `levels` deep.
QByteArray deepEvent(int levels) {
  // The object around the arrays is a level too, so the whole is levels + 1 deep. That is why the
  // rows below use kMaxEventNesting - 1 for the deepest event accepted and kMaxEventNesting for
  // the first one refused.
  return "{\"event_id\":\"deep\",\"a\":" + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
}

// Files in the outbox that are not events of ours. Each is dropped, nothing else is hurt, the
// events beside it are sent, and the sender takes later events as before.
TEST_F(CrashReportSenderTest, HostileFilesInTheOutboxAreDroppedAndTheRestIsSent) {
  struct Row {
    const char* name;
    // Runs before the good event is captured. `outside` is a second folder, for files that the
    // sender must neither send nor delete.
    std::function<void(const QString& outbox, const QString& outside)> make;
    std::size_t sent;  // the envelopes sent in the first round, the good event among them
    std::function<void(const QString& outside, const QByteArray& bodies)> check;
  };
  const Row rows[] = {
      {"an event nested 50,000 levels deep",
       [](const QString& outbox, const QString&) {
         writeFile(outbox + "/deep.json", deepEvent(50'000));
       },
       1,
       {}},
      {"an event nested as deep as an event may",
       [](const QString& outbox, const QString&) {
         writeFile(outbox + "/deep.json", deepEvent(crash::kMaxEventNesting - 1));
       },
       2,
       {}},
      {"an event nested just deeper than an event may",
       [](const QString& outbox, const QString&) {
         writeFile(outbox + "/deep.json", deepEvent(crash::kMaxEventNesting));
       },
       1,
       {}},
      {"a link to a file of the user outside the outbox",
       [](const QString& outbox, const QString& outside) {
         // The file gets a symbolic link and a hard link in the outbox, and a further link names a
         // file that does not exist. A hard link looks like an ordinary file, so a test for
         // symbolic links alone would miss it.
         writeFile(outside + "/token.json", R"({"token":"the-users-secret"})");
         ASSERT_TRUE(QFile::link(outside + "/token.json", outbox + "/token.json"));
         ASSERT_TRUE(QFile::link(outside + "/gone.json", outbox + "/dangling.json"));
         // A second name of the same file (both folders lie on one file system).
         ASSERT_EQ(::link(QFile::encodeName(outside + "/token.json").constData(),
                          QFile::encodeName(outbox + "/hard.json").constData()),
                   0);
       },
       1,
       [](const QString& outside, const QByteArray& bodies) {
         EXPECT_FALSE(bodies.contains("the-users-secret"));
         EXPECT_TRUE(QFile::exists(outside + "/token.json")) << "what a link names stays";
       }},
      {"a type that is not a text",
       [](const QString& outbox, const QString&) {
         // Well-formed JSON with fields of the wrong kind: a reader that took "type" or "event_id"
         // for text without asking would fail on these.
         writeFile(outbox + "/typed.json", R"({"event_id":"typed","type":1})");
         writeFile(outbox + "/feedback.json", R"({"type":"feedback","feedback":[1]})");
         writeFile(outbox + "/id.json", R"({"event_id":{"a":1}})");
       },
       1,
       {}},
      {"not an object",
       [](const QString& outbox, const QString&) {
         // The first two are valid JSON but not objects. The third breaks off inside a key, like a
         // file whose writing was cut short.
         writeFile(outbox + "/list.json", "[1,2]");
         writeFile(outbox + "/text.json", "\"event\"");
         writeFile(outbox + "/cut.json", R"({"event_id":"cut","lev)");
       },
       1,
       {}},
      {"3,000 events left from earlier runs",
       [](const QString& outbox, const QString&) {
         for (int i = 0; i < 3000; ++i) {
           // Padding to four digits, old-0000 to old-2999, makes the order of the names the order
           // of writing.
           writeFile(outbox + QStringLiteral("/old-%1.json").arg(i, 4, 10, QLatin1Char('0')),
                     R"({"message":"old"})");
         }
       },
       crash::CrashOutbox::kMaxEvents,
       [](const QString&, const QByteArray& bodies) {
         // The good event takes one of the kMaxEvents places, which leaves kMaxEvents - 1 for old
         // ones. The surplus is deleted unsent, since the folder must be empty at the end.
         EXPECT_EQ(bodies.count("\"old\""), int(crash::CrashOutbox::kMaxEvents) - 1)
             << "the newest are kept";
       }},
  };
  startService();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    QTemporaryDir outbox;
    QTemporaryDir outside;
    ASSERT_TRUE(outbox.isValid() && outside.isValid());
    crash::CrashReporter rowReporter;
    rowReporter.init([&](crash::CrashOptions& o) { o.outboxDirectory = outbox.path(); }, {});
    row.make(outbox.path(), outside.path());
    // The rows share one service, so a row counts only what arrives after this point.
    const std::size_t before = received();
    // The good event is the newest.
    QTest::qWait(5);
    const std::string good = rowReporter.captureException(std::runtime_error("good"));
    auto sender = senderToOutbox(service.port(), outbox.path());
    sender->wake();
    ASSERT_TRUE(waitUntil(
        [&] { return crash::CrashOutbox(outbox.path()).pending().empty() && settled(*sender); },
        20s));
    ASSERT_EQ(received() - before, row.sent);
    QByteArray bodies;
    // Joins the bodies of this row's envelopes, so that a check can search them together.
    for (std::size_t i = before; i < received(); ++i) {
      bodies += service.state().envelopes.received()[i].body;
    }
    EXPECT_TRUE(bodies.contains(QByteArray::fromStdString(good)));
    if (row.check) row.check(outside.path(), bodies);
    // Looks at the folder itself, since pending() may pass over files that are not events.
    // QDir::System is needed for broken links to be listed.
    EXPECT_TRUE(QDir(outbox.path())
                    .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
                    .isEmpty())
        << QDir(outbox.path())
               .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)
               .join(' ')
               .toStdString();

    rowReporter.captureException(std::runtime_error("later"));  // the sender is not wedged
    sender->wake();
    ASSERT_TRUE(waitUntil([&] { return received() - before == row.sent + 1; }, 5s));
  }
}

TEST_F(CrashReportSenderTest, AFailureInsideTheDrainPausesAndLeavesTheSenderFree) {
  startService();
  reporter.captureException(std::runtime_error("boom"));
  const auto address =
      crash::ProjectAddress::parse(QStringLiteral("http://pk@127.0.0.1:%1/7").arg(service.port()));
  CrashReportSender::Options options;
  options.firstRetry = 200ms;
  int calls = 0;
  // Throws on the first call only, in place of a failure somewhere inside the sending. `calls` is
  // declared before the sender, so the reference stays good for as long as the factory can be
  // called.
  options.clientFactory = [&calls]() -> std::unique_ptr<QNetworkAccessManager> {
    if (++calls == 1) throw std::runtime_error("no network client");
    return std::make_unique<QNetworkAccessManager>();
  };
  CrashReportSender sender(*address, crash::CrashOutbox(dir.path()), std::move(options));
  sender.wake();
  ASSERT_TRUE(waitUntil([&] { return sender.pause().has_value(); }, 5s));
  // A sender still marked as sending after the exception would never start another try.
  EXPECT_FALSE(sender.isSending());
  EXPECT_EQ(waiting(), 1u) << "kept for the next try";
  // Again without wake(): the retry after the pause asks the factory anew, which makes two calls
  // in all.
  ASSERT_TRUE(waitUntil([&] { return received() == 1 && waiting() == 0 && settled(sender); }, 5s));
  EXPECT_EQ(calls, 2);
}

// The app may go while an event is on its way: the answer that comes after is left alone.
TEST_F(CrashReportSenderTest, ASenderDestroyedWhileAnEventIsOnItsWayIsLeftAlone) {
  // Accepts the connection but says nothing until the test writes the answer, which holds the
  // request open for as long as needed.
  QTcpServer quiet;
  ASSERT_TRUE(quiet.listen(QHostAddress::LocalHost, 0));
  reporter.captureException(std::runtime_error("boom"));
  // The count is not tied to one sender, so it is compared with its value from before.
  const int workBefore = WorkInFlight::count();
  auto sender = senderTo(quiet.serverPort());
  sender->wake();
  QTcpSocket* peer = nullptr;
  // Bytes at the peer prove that the request has really left, so the sender is destroyed in the
  // middle of an exchange and not before it.
  ASSERT_TRUE(waitUntil([&] {
    if (!peer && quiet.hasPendingConnections()) peer = quiet.nextPendingConnection();
    return peer && peer->bytesAvailable() > 0;
  }));
  ASSERT_EQ(WorkInFlight::count(), workBefore + 1);
  sender.reset();
  // A rate limit without a wait of its own: the answer whose handling reads the sender's
  // options.
  peer->write("HTTP/1.1 429 Too Many Requests\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
  // Once the count is back, the answer has been dealt with, and any use of the destroyed sender
  // would have happened by then.
  ASSERT_TRUE(waitUntil([&] { return WorkInFlight::count() == workBefore; }));
  EXPECT_EQ(waiting(), 1u) << "kept for the next run";
}

TEST(RetryAfter, ReadsSecondsOrAnHttpDate) {
  // The present time is passed in, so the results do not depend on the clock of the machine.
  const QDateTime now(QDate(2026, 12, 17), QTime(21, 0, 0), Qt::UTC);
  EXPECT_EQ(retryAfterOf("5", now), std::chrono::milliseconds(5000));
  EXPECT_EQ(retryAfterOf(" 0 ", now), std::chrono::milliseconds(0));
  EXPECT_EQ(retryAfterOf("Thu, 17 Dec 2026 21:00:30 GMT", now), std::chrono::milliseconds(30000));
  // A moment already past gives no wait, not a negative one.
  EXPECT_EQ(retryAfterOf("Thu, 17 Dec 2026 20:00:00 GMT", now), std::chrono::milliseconds(0));
  // Long waits are cut to one day, 24 * 3600 * 1000 = 86,400,000 ms.
  EXPECT_EQ(retryAfterOf("99999999", now), std::chrono::milliseconds(24 * 3600 * 1000));
  // Text that is neither whole seconds nor a date gives no value, which differs from a wait of
  // zero.
  for (const char* bad : {"", "-1", "soon", "1.5"}) EXPECT_FALSE(retryAfterOf(bad, now)) << bad;
}

}  // namespace
}  // namespace solvane::app
