/*
 * Checks that a process killed by a signal or by an uncaught exception is reported by the next
 * run. The main test starts this same program again with a filter that selects only the child
 * test, and passes the outbox directory and the way to die through environment variables. It then
 * plays the next start itself: init turns the crash file into a pending event, and the sender
 * posts that to a local lesson service. The remaining tests feed hand-written crash files and
 * memory maps to the same reporting code.
 */
#include "app/crash_report_sender.h"
#include "tests/support/wait.h"
#include "toolkit/crash/crash_outbox.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/crash/native_crash_file.h"
#include "tools/lesson_service/lesson_service.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <csignal>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>

// Outside any unnamed namespace, and the test program exports its symbols: the report of the
// crash can name these functions.
namespace solvane::crash_test {

// Each call needs at least 1024 bytes of stack, and volatile keeps the buffer from being dropped.
// Adding room[0] after the inner call returns stops the compiler from turning the recursion into a
// loop, which would never exhaust the stack. noinline keeps the function as a frame of its own, so
// the report can name it.
[[gnu::noinline]] int overflowTheStack(int depth) {
  volatile char room[1024];
  room[0] = static_cast<char>(depth);
  if (depth == std::numeric_limits<int>::max()) return room[0];  // never: the stack ends first
  return overflowTheStack(depth + 1) + room[0];
}

// The words are those of Row::how below. A word that matches none simply returns, and the child
// then fails with "still alive". raise() delivers the signal to the calling thread, so this
// function is still on the stack when the handler looks at it.
[[gnu::noinline]] void crashOnPurpose(const std::string& how) {
  if (how == "fault") {
    *reinterpret_cast<volatile int*>(std::uintptr_t{16}) = 1;  // nothing is mapped there
  } else if (how == "overflow") {
    overflowTheStack(0);
  } else if (how == "abort") {
    std::abort();
  } else if (how == "terminate") {
    // An exception that leaves a thread's function calls std::terminate, which ends in SIGABRT.
    // Thrown on the main thread it would be caught by the test framework instead.
    std::thread([] { throw std::runtime_error("nobody caught me"); }).join();
  } else if (how == "bus") {
    std::raise(SIGBUS);
  } else if (how == "fpe") {
    std::raise(SIGFPE);
  } else if (how == "ill") {
    std::raise(SIGILL);
  }
}

}  // namespace solvane::crash_test

namespace solvane::app {
namespace {

using namespace std::chrono_literals;
using solvane::testing::waitUntil;

// The parent test sets both variables for its child. In an ordinary run the outbox variable is not
// set, and the child test skips itself.
constexpr const char* kOutboxVariable = "SOLVANE_CRASH_CHILD_OUTBOX";
constexpr const char* kHowVariable = "SOLVANE_CRASH_CHILD_HOW";

// The dying child and the later starts all use these options, so they work on the same outbox.
void configure(crash::CrashOptions& options, const QString& outbox) {
  options.outboxDirectory = outbox;
  options.release = QStringLiteral("solvane@9.9.9+99");
  options.sendDefaultPii = true;
  options.captureNativeCrashes = true;
}

// Runs in a child process (see the next test): starts crash reporting with a signed-in pupil,
// then dies as it is told to.
TEST(NativeCrashChild, DiesAsTold) {
  const QString outbox = qEnvironmentVariable(kOutboxVariable);
  if (outbox.isEmpty()) GTEST_SKIP() << "runs only as the child of NativeCrash tests";
  crash::CrashReporter reporter;
  reporter.init([&](crash::CrashOptions& o) { configure(o, outbox); }, {});
  // The parent expects this id and name in the event although its own reporters set no user, so
  // the two can only come from what the child left in the outbox.
  reporter.setUser(crash::CrashUser{"42", "pupil"});
  reporter.addBreadcrumb("navigation", "/classroom");
  crash_test::crashOnPurpose(qEnvironmentVariable(kHowVariable).toStdString());
  ADD_FAILURE() << "still alive";
}

// Every function named in the event's frames.
std::string functionsOf(const nlohmann::json& exception) {
  std::string names;
  for (const auto& frame : exception["stacktrace"]["frames"]) {
    // A frame whose address could not be named has no "function" and is skipped. The newline keeps
    // two neighbouring names from forming a false match.
    if (frame.contains("function")) names += frame["function"].get<std::string>() + "\n";
  }
  return names;
}

TEST(NativeCrash, AProcessThatDiesOfASignalIsReportedAtTheNextStartOnce) {
  struct Row {
    const char* how;
    int signal;            // the child ends with it
    const char* type;      // the exception the event names
    const char* function;  // a function its frames name
  };
  // A stack overflow ends in SIGSEGV like a plain bad access, so only the function name tells the
  // two rows apart. The "terminate" row dies of SIGABRT like "abort", but its event must name
  // "terminate" as the type.
  const Row rows[] = {
      {"fault", SIGSEGV, "SIGSEGV", "solvane::crash_test::crashOnPurpose"},
      {"overflow", SIGSEGV, "SIGSEGV", "solvane::crash_test::overflowTheStack"},
      {"abort", SIGABRT, "SIGABRT", "abort"},
      {"bus", SIGBUS, "SIGBUS", "solvane::crash_test::crashOnPurpose"},
      {"fpe", SIGFPE, "SIGFPE", "solvane::crash_test::crashOnPurpose"},
      {"ill", SIGILL, "SIGILL", "solvane::crash_test::crashOnPurpose"},
      {"terminate", SIGABRT, "terminate", "std::terminate"},
  };
  // One service takes the envelopes of all rows, which is why each row counts from `before`; the
  // outbox directory is new for each row.
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  ASSERT_TRUE(service.listen(lesson::ListenOptions{}).has_value());
  const auto address =
      crash::ProjectAddress::parse(QStringLiteral("http://pk@127.0.0.1:%1/7").arg(service.port()));
  ASSERT_TRUE(address);

  for (const Row& row : rows) {
    SCOPED_TRACE(row.how);
    QTemporaryDir outbox;
    ASSERT_TRUE(outbox.isValid());
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kOutboxVariable, outbox.path());
    env.insert(kHowVariable, row.how);
    child.setProcessEnvironment(env);
    // The child is this very program, so its stack holds the same named functions that the rows
    // expect.
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=NativeCrashChild.*"});
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60s));
    const std::string output =
        (child.readAllStandardOutput() + child.readAllStandardError()).toStdString();
    EXPECT_EQ(child.exitStatus(), QProcess::CrashExit) << output;
    // For a process killed by a signal, the exit code here is the signal's number. It shows that
    // the child really died of the signal and did not leave through an ordinary exit.
    EXPECT_EQ(child.exitCode(), row.signal) << "ends with its own signal\n" << output;
    // The crash may wait as a raw crash file or already as a pending event, so the two lists are
    // counted together.
    ASSERT_EQ(crash::CrashOutbox(outbox.path()).pending().size() +
                  crash::CrashOutbox(outbox.path()).crashFiles().size(),
              1u)
        << output;

    // The next start turns the crash into an event and sends it.
    const std::size_t before = service.state().envelopes.received().size();
    {
      // The inner block destroys this reporter and the sender before the later start looks at the
      // outbox.
      crash::CrashReporter nextStart;
      nextStart.init([&](crash::CrashOptions& o) { configure(o, outbox.path()); }, {});
      EXPECT_TRUE(crash::CrashOutbox(outbox.path()).crashFiles().empty());
      ASSERT_EQ(crash::CrashOutbox(outbox.path()).pending().size(), 1u);
      CrashReportSender sender(*address, crash::CrashOutbox(outbox.path()), {});
      sender.wake();
      // The service has the envelope before the sender has dealt with the answer. Waiting for
      // isSending() to turn false as well keeps the sender from being destroyed halfway, with the
      // entry perhaps still pending.
      ASSERT_TRUE(waitUntil(
          [&] {
            return service.state().envelopes.received().size() == before + 1 && !sender.isSending();
          },
          10s));
    }
    const QList<QByteArray> lines = service.state().envelopes.received().back().body.split('\n');
    ASSERT_GE(lines.size(), 3);
    // The event is the third line of the body, after two header lines. With the last argument
    // false, bad JSON gives a discarded value instead of an exception, and is_object() then fails
    // with the text shown.
    const auto event = nlohmann::json::parse(lines[2].toStdString(), nullptr, false);
    ASSERT_TRUE(event.is_object()) << lines[2].toStdString();
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_EQ(event["release"], "solvane@9.9.9+99");
    EXPECT_EQ(event["user"]["id"], "42");
    EXPECT_EQ(event["user"]["username"], "pupil");
    EXPECT_EQ(event["exception"]["type"], row.type);
    if (std::string(row.type) != "terminate") {
      EXPECT_EQ(event["exception"]["mechanism"]["meta"]["signal"]["number"], row.signal);
    } else {
      EXPECT_EQ(event["exception"]["value"], "uncaught exception: nobody caught me");
    }
    EXPECT_FALSE(event["exception"]["stacktrace"]["frames"].empty());
    const std::string functions = functionsOf(event["exception"]);
    // Searched as a substring because a name can carry its parameter list, as the last test of
    // this group shows.
    EXPECT_NE(functions.find(row.function), std::string::npos) << functions;

    // Once: a later start finds nothing more to send.
    crash::CrashReporter laterStart;
    laterStart.init([&](crash::CrashOptions& o) { configure(o, outbox.path()); }, {});
    EXPECT_TRUE(crash::CrashOutbox(outbox.path()).pending().empty());
  }
}

TEST(NativeCrash, AFileThatIsNoCrashFileIsDroppedAndADamagedOneStillReports) {
  QTemporaryDir outbox;
  ASSERT_TRUE(outbox.isValid());
  const auto write = [&](const char* name, const QByteArray& text) {
    QFile file(QDir(outbox.path()).filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  // Four files give three events: this one lacks the opening line of a crash file and leaves
  // nothing, while the next three have it and must each be reported.
  write("junk.crash", "not a crash file");
  // 50,000 nested arrays, which a parser that calls itself once per level could answer by running
  // out of stack.
  write("deep.crash", "solvane-native-crash 1\nsignal 11\nhead 100002\n{\"a\":" +
                          QByteArray(50'000, '[') + QByteArray(50'000, ']') + "}\nframes 0\n");
  // The head is announced with 4000 bytes, but the file ends after four of them and has no frames.
  write("cut.crash",
        "solvane-native-crash 1\nsignal 7\ntime 1766000000\npc 0x10\nhead 4000\n{\"ev");
  // The announced frame count does not fit in 32 bits, and the file really lists 5000 addresses,
  // 0x1000 to 0x2387. The event may keep at most 256 frames, as checked below.
  QByteArray many = "solvane-native-crash 1\nsignal 6\nframes 99999999999\n";
  for (int i = 0; i < 5000; ++i) many += "0x" + QByteArray::number(0x1000 + i, 16) + "\n";
  write("many.crash", many);
  crash::CrashReporter start;
  start.init([&](crash::CrashOptions& o) { configure(o, outbox.path()); }, {});
  const auto pending = crash::CrashOutbox(outbox.path()).pending();
  EXPECT_TRUE(crash::CrashOutbox(outbox.path()).crashFiles().empty());
  ASSERT_EQ(pending.size(), 3u);
  for (const auto& entry : pending) {
    const auto text = crash::CrashOutbox(outbox.path()).read(entry);
    ASSERT_TRUE(text);
    const auto event = nlohmann::json::parse(text->toStdString());
    EXPECT_EQ(event["event_id"], entry.id.toStdString()) << "named after its file";
    EXPECT_EQ(event["level"], "fatal");
    EXPECT_LE(event["exception"]["stacktrace"]["frames"].size(), 256u) << entry.id.toStdString();
  }
}

TEST(NativeCrash, FramesAreNamedWhereTheFileIsMappedHereToo) {
  const crash::MemoryMap map = crash::MemoryMap::parse(
      "55d0a0000000-55d0a0001000 r--p 00000000 08:01 77 /opt/app/bin\n"
      "55d0a0001000-55d0a0005000 r-xp 00001000 08:01 77 /opt/app/bin\n"
      "7f0000000000-7f0000001000 rw-p 00000000 00:00 0 \n"
      "7ffd00000000-7ffd00021000 rw-p 00000000 00:00 0                          [stack]\n"
      "garbage line\n");
  // The address lies in the second range, 55d0a0001000 to 55d0a0005000. loadStart goes back to the
  // first range with the same path and inode 77, hence 0x55d0a0000000.
  const auto* mapping = map.containing(0x55d0a0002345);
  ASSERT_NE(mapping, nullptr);
  EXPECT_EQ(mapping->path, "/opt/app/bin");
  EXPECT_EQ(map.loadStart("/opt/app/bin", 77), 0x55d0a0000000u);
  EXPECT_FALSE(map.loadStart("/opt/app/bin", 78)) << "another file of that name";
  EXPECT_EQ(map.containing(0x7f0000000010), nullptr) << "memory of no file";

  // A function of this process, as a crash of another run of it would have recorded it.
  const crash::MemoryMap here = crash::MemoryMap::ofThisProcess();
  // A point a few bytes inside the function, as a recorded frame would have, and not its entry.
  const auto address = reinterpret_cast<std::uintptr_t>(&crash_test::crashOnPurpose) + 4;
  const auto* self = here.containing(address);
  ASSERT_NE(self, nullptr);
  // The frames come back in reverse: `address` is passed first and becomes frames[1], while 0x10
  // becomes frames[0]. An address that no file covers still keeps its frame, only without a
  // package.
  const auto frames = crash::framesOf({address, 0x10}, here, here);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[1]["package"], self->path) << frames.dump();
  EXPECT_EQ(frames[1]["function"],
            "solvane::crash_test::crashOnPurpose(std::__cxx11::basic_string<"
            "char, std::char_traits<char>, std::allocator<char> > const&)")
      << frames.dump();
  EXPECT_FALSE(frames[0].contains("package")) << "nothing is mapped at 0x10";
}

}  // namespace
}  // namespace solvane::app
