/*
 * Runs the lesson service as a separate process and checks how it treats its state file across a
 * restart and when the file is unusable. A small wrapper starts the program, reads its port from
 * the first line of its output and stops it when it goes out of scope. The restart test signs in
 * through the REST client, ends the first process and asks a second one on the same file about the
 * same session. The other test writes broken files and expects the program to exit without
 * touching them.
 */
#include "account_test_support.h"

#include "tools/lesson_service/account_directory.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

using testing::await;

// The service knows this account from the start, so the login works with a state file that does
// not exist yet.
const QString kPhone = QString::fromLatin1(lesson::AccountDirectory::kSeededPhone);
const QString kPassword = QString::fromLatin1(lesson::AccountDirectory::kSeededPassword);

// The service as a program of its own, keeping its state in `stateFile`.
class ServiceProgram {
 public:
  // Port 0 lets the system pick a free one, so runs do not collide. The start is not waited for
  // here; call `waitForPort` before connecting.
  explicit ServiceProgram(const QString& stateFile) {
    process_.setProgram(QStringLiteral(SOLVANE_LESSON_SERVICE_PATH));
    process_.setArguments({"--port", "0", "--state", stateFile});
    process_.start();
  }
  ~ServiceProgram() { stop(); }

  // The port it listens on, or 0 when it did not start.
  int waitForPort() {
    QByteArray out;
    // Ends with the first full line, after ten seconds of silence or when the process exits. The
    // output is used up, so call this once and keep the port.
    while (!out.contains('\n') && process_.waitForReadyRead(10000)) {
      out += process_.readAllStandardOutput();
    }
    if (!out.startsWith("listening on ")) return 0;
    // "listening on " has 13 characters. For "listening on 40123" the line break is at 18, so the
    // 5 characters from 13 on are the port.
    return out.mid(13, out.indexOf('\n') - 13).toInt();
  }
  void stop() {
    // Makes a second call harmless, such as the destructor's after an explicit stop.
    if (process_.state() == QProcess::NotRunning) return;
    // A polite request first, so that the service can end in order; it is killed if it has not
    // ended within ten seconds.
    process_.terminate();
    if (!process_.waitForFinished(10000)) {
      process_.kill();
      process_.waitForFinished(10000);
    }
  }
  QProcess& process() { return process_; }

 private:
  QProcess process_;
};

QUrl baseAt(int port) { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port)); }

TEST(LessonServiceState, APupilSignedInBeforeARestartIsStillSignedInAfterIt) {
  QTemporaryDir dir;
  const QString stateFile = dir.filePath(QStringLiteral("lesson-state.json"));
  QString token;
  std::int64_t userId = 0;
  {
    // The inner block ends the first process before the second one opens the same file. The token
    // and the id are declared outside it to outlast it.
    ServiceProgram service(stateFile);
    const int port = service.waitForPort();
    ASSERT_GT(port, 0) << service.process().readAllStandardError().toStdString();
    ApiClient api("/api", baseAt(port));
    auto user = await(api.login(LoginCredentials::password(kPhone, kPassword)));
    ASSERT_TRUE(user.isOk()) << user.toString();
    token = user.value().token;
    userId = user.value().id;
    // A code asked for before the restart is still pending after it.
    ASSERT_TRUE(await(api.sendSmsCode(QStringLiteral("13900000002"))));
  }
  QFile written(stateFile);
  ASSERT_TRUE(written.exists());
  EXPECT_EQ(written.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                     QFileDevice::WriteGroup | QFileDevice::WriteOther),
            QFileDevice::Permissions())
      << "only its owner reads the sessions";

  ServiceProgram restarted(stateFile);
  const int port = restarted.waitForPort();
  ASSERT_GT(port, 0) << restarted.process().readAllStandardError().toStdString();
  // A new client is needed, since the restarted service has most likely been given another port.
  // It has no login of its own, so the old token is passed to it.
  ApiClient api("/api", baseAt(port));
  auto same = await(api.getAuthUser(token));
  ASSERT_TRUE(same.isOk()) << same.toString();
  EXPECT_EQ(same.value().id, userId);
  auto resent = await(api.sendSmsCode(QStringLiteral("13900000002")));
  EXPECT_FALSE(resent.isOk()) << "the code of a minute ago is still pending, so it is too soon";
}

TEST(LessonServiceState, AFileItCannotReadStopsItAndIsLeftAsItIs) {
  struct Case {
    const char* name;
    QByteArray content;
  };
  // Several cases aim at whole numbers: 1e300, 1.5 and 18446744073709551615, which is 2^64 - 1 and
  // twice what a signed 64-bit number can hold. The 200000 nested brackets would exhaust the stack
  // of a parser that recurses without a limit; a crash would not give the exit code expected
  // below.
  const std::vector<Case> cases = {
      {"not JSON", "{\"version\": 1, \"accou"},
      {"not an object", "[1, 2]"},
      {"unknown version", R"({"version": 9, "nextId": 1, "accounts": [], "sessions": [],
                             "smsCodes": []})"},
      {"a field of the wrong type", R"({"version": 1, "nextId": "x", "accounts": [],
                                       "sessions": [], "smsCodes": []})"},
      {"a number too large for a whole number", R"({"version": 1, "nextId": 1e300,
                                       "accounts": [], "sessions": [], "smsCodes": []})"},
      {"a fraction for a whole number", R"({"version": 1.5, "nextId": 1, "accounts": [],
                                       "sessions": [], "smsCodes": []})"},
      {"an unsigned number beyond the range", R"({"version": 1, "nextId": 18446744073709551615,
                                       "accounts": [], "sessions": [], "smsCodes": []})"},
      {"a version nested deep",
       "{\"version\": " + QByteArray(200000, '[') + QByteArray(200000, ']') + "}"},
      {"an account id far out of range",
       R"({"version": 1, "nextId": 5, "accounts": [{"id": -1e300, "phone": "1", "password": null,
          "name": "n", "avatarUrl": null, "backgroundColor": "#fff", "isBound": true,
          "lessonCount": 1e19, "rankTitle": null, "hasSchedule": false}], "sessions": [],
          "smsCodes": []})"},
  };
  QTemporaryDir dir;
  const QString stateFile = dir.filePath(QStringLiteral("lesson-state.json"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile file(stateFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(c.content);
    file.close();
    ServiceProgram service(stateFile);
    EXPECT_EQ(service.waitForPort(), 0);
    // The process may have ended while the port was awaited, and `waitForFinished` answers false
    // for one that is no longer running, so the state is asked first.
    ASSERT_TRUE(service.process().state() == QProcess::NotRunning ||
                service.process().waitForFinished(10000));
    // Together with the message naming the option, this tells a deliberate refusal from a crash.
    EXPECT_EQ(service.process().exitCode(), 2);
    const QByteArray message = service.process().readAllStandardError();
    EXPECT_TRUE(message.contains("--state")) << message.toStdString();
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The service must not replace a file it could not read with a fresh state, or the accounts in
    // it would be lost.
    EXPECT_EQ(file.readAll(), c.content);
  }
}

}  // namespace
}  // namespace solvane::app
