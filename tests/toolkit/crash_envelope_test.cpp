/*
 * Exercises the way of a crash event from capture to upload form: the project address, the
 * envelope text, the outbox directory and the reporter that fills it. ProjectAddress::parse turns
 * the configured text into an upload URL and an auth header, and envelopeOf needs that address to
 * wrap an event. The reporter must be given an outbox directory through init before it captures;
 * each stored event is then a file named after its id, which CrashOutbox lists from oldest to
 * newest and trims. Tests look at those files directly as well as through the outbox.
 */
#include "toolkit/core/json_reader.h"
#include "toolkit/crash/crash_outbox.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/crash/envelope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>

namespace solvane::crash {
namespace {

// An event `{"a":{"a":…}}` nested `levels` deep, built without copies.
nlohmann::ordered_json nested(int levels) {
  // The empty object counts as the first level, so the loop wraps it levels - 1 times: nested(3)
  // gives {"a":{"a":{}}}. Moving the value at each step keeps the cost linear, which matters at
  // 100,000 levels.
  nlohmann::ordered_json value = nlohmann::ordered_json::object();
  for (int i = 1; i < levels; ++i) {
    nlohmann::ordered_json outer = nlohmann::ordered_json::object();
    outer["a"] = std::move(value);
    value = std::move(outer);
  }
  return value;
}

// An address is accepted only with an http or https scheme, a key and a single numeric project.
// The number is kept as text, so 007 stays 007 in the URL, and a port is carried over.
TEST(ProjectAddress, ReadsOnlyKeyHostAndProjectNumber) {
  struct Row {
    const char* text;
    const char* envelope;  // empty: refused
  };
  const Row rows[] = {
      {"https://publickey@crash.example.cn/42", "https://crash.example.cn/api/42/envelope/"},
      {"http://key@127.0.0.1:8765/1", "http://127.0.0.1:8765/api/1/envelope/"},
      {"https://key@h.example.cn:9443/007", "https://h.example.cn:9443/api/007/envelope/"},
      {"https://crash.example.cn/42", ""},  // no key
      {"ftp://key@crash.example.cn/42", ""},
      {"https://key@crash.example.cn/", ""},
      {"https://key@crash.example.cn/x", ""},
      {"https://key@crash.example.cn/1/2", ""},
      {"https://key@crash.example.cn/1?x=1", ""},
      {"", ""},
  };
  for (const Row& row : rows) {
    const auto address = ProjectAddress::parse(QString::fromLatin1(row.text));
    // An empty expected URL stands for a refusal, so its first character tells whether parse
    // should give a value.
    EXPECT_EQ(address.has_value(), row.envelope[0] != '\0') << row.text;
    if (address) {
      EXPECT_EQ(address->envelopeUrl().toString(), row.envelope) << row.text;
    }
  }
  const auto address = ProjectAddress::parse("https://pk@crash.example.cn/42");
  ASSERT_TRUE(address);
  EXPECT_EQ(address->authHeaderValue("solvane/0.1.0"),
            "Sentry sentry_version=7, sentry_client=solvane/0.1.0, sentry_key=pk");
}

// Every row parses; whether the host names a service is a separate question. Only the last label
// counts, without regard to case and after dropping a final dot, so crash.solvane.INVALID. names
// none while notinvalid and invalid.example.cn do.
TEST(ProjectAddress, AHostUnderTheInvalidDomainNamesNoServiceWithOrWithoutTheRootsDot) {
  const std::pair<const char*, bool> rows[] = {
      {"https://publickey@crash.solvane.invalid/1", false},
      {"https://publickey@crash.solvane.invalid./1", false},
      {"https://publickey@crash.solvane.INVALID./1", false},
      {"https://publickey@invalid/1", false},
      {"https://publickey@invalid./1", false},
      {"https://publickey@crash.example.cn/1", true},
      {"https://publickey@crash.example.cn./1", true},
      {"https://publickey@notinvalid/1", true},
      {"https://publickey@invalid.example.cn/1", true},
  };
  for (const auto& [text, service] : rows) {
    const auto address = ProjectAddress::parse(QString::fromLatin1(text));
    ASSERT_TRUE(address) << text;
    EXPECT_EQ(address->namesAService(), service) << text;
  }
}

TEST(Envelope, RefusesAnEventThatIsNotWellFormedOrNestsTooDeeply) {
  const auto address = *ProjectAddress::parse("https://pk@crash.example.cn/42");
  // Each row breaks one shape rule: a field of the wrong type, or an event that is not an object
  // at all. Both the check and envelopeOf must refuse it, so a caller that skips isWellFormedEvent
  // still gets no envelope.
  const std::pair<const char*, nlohmann::ordered_json> refused[] = {
      {"type a number", {{"type", 1}}},
      {"feedback type without an object", {{"type", "feedback"}, {"feedback", "x"}}},
      {"id an object", {{"event_id", {{"a", 1}}}}},
      {"contexts a list", {{"contexts", {1, 2}}}},
      {"breadcrumbs an object", {{"breadcrumbs", {{"a", 1}}}}},
      {"a list", nlohmann::ordered_json::array({1})},
      {"a text", "event"},
  };
  for (const auto& [name, event] : refused) {
    EXPECT_FALSE(isWellFormedEvent(event)) << name;
    EXPECT_FALSE(envelopeOf(event, address, "t")) << name;
  }
  // Printed by recursion, this one would overflow the stack.
  EXPECT_FALSE(envelopeOf(nested(100'000), address, "t"));
  // The limit is inclusive: one level more than kMaxEventNesting is refused, exactly that many is
  // accepted.
  EXPECT_FALSE(envelopeOf(nested(kMaxEventNesting + 1), address, "t"));
  EXPECT_TRUE(envelopeOf(nested(kMaxEventNesting), address, "t"));
  EXPECT_TRUE(envelopeOf({{"event_id", "x"}, {"type", "event"}}, address, "t"));
}

TEST(Envelope, IsAHeaderAnItemHeaderAndThePayloadOnLinesOfTheirOwn) {
  const auto address = *ProjectAddress::parse("https://pk@crash.example.cn/42");
  // The line break inside the message must come out escaped in the JSON payload. Written raw, it
  // would split the payload in two and the count of parts below would be five instead of four.
  const nlohmann::ordered_json event = {{"event_id", "abc"}, {"message", "line\nbreak"}};
  const QList<QByteArray> lines = envelopeOf(event, address, "2026-01-01T00:00:00Z")->split('\n');
  ASSERT_EQ(lines.size(), 4);  // three lines and the final newline
  const auto header = nlohmann::json::parse(lines[0].toStdString());
  EXPECT_EQ(header["event_id"], "abc");
  EXPECT_EQ(header["dsn"], "https://pk@crash.example.cn/42");
  const auto item = nlohmann::json::parse(lines[1].toStdString());
  EXPECT_EQ(item["type"], "event");
  // The length counts the bytes of the payload line without its newline, since split() has already
  // taken the newline away.
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(nlohmann::json::parse(lines[2].toStdString())["message"], "line\nbreak");

  // Feedback is handed over as a top-level object, but the payload carries it under
  // contexts.feedback, and the item header names the type feedback instead of event.
  const nlohmann::ordered_json feedback = {
      {"event_id", "f"}, {"type", "feedback"}, {"feedback", {{"message", "m"}, {"name", "n"}}}};
  const QList<QByteArray> fb = envelopeOf(feedback, address, "t")->split('\n');
  EXPECT_EQ(nlohmann::json::parse(fb[1].toStdString())["type"], "feedback");
  EXPECT_EQ(nlohmann::json::parse(fb[2].toStdString())["contexts"]["feedback"]["name"], "n");
}

TEST(CrashOutbox, KeepsItsBoundsDroppingTheOldestFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CrashReporter reporter;
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
  std::vector<std::string> ids;
  // Five events more than the outbox holds, so the first five captured must be gone afterwards and
  // the last one must still be there.
  for (std::size_t i = 0; i < CrashOutbox::kMaxEvents + 5; ++i) {
    ids.push_back(reporter.captureException(std::runtime_error("e" + std::to_string(i))));
    ASSERT_FALSE(ids.back().empty());
  }
  const CrashOutbox outbox(dir.path());
  auto pending = outbox.pending();
  ASSERT_EQ(pending.size(), CrashOutbox::kMaxEvents);
  EXPECT_EQ(pending.back().id.toStdString(), ids.back());
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromStdString(ids[i]) + ".json"))) << i;
  }
  // The return value is the number of files removed: all but the ten newest.
  EXPECT_EQ(outbox.enforceBounds(10, CrashOutbox::kMaxBytes), CrashOutbox::kMaxEvents - 10);
  pending = outbox.pending();
  ASSERT_EQ(pending.size(), 10u);
  EXPECT_EQ(pending.back().id.toStdString(), ids.back());
  // The bound is three times the size of the oldest entry left, so about three of the ten fit and
  // at least seven must go. The count is not exact because sizes differ slightly: a message such
  // as e104 is one character longer than e95.
  const qint64 bound = pending.front().size * 3;  // by bytes too
  EXPECT_GE(outbox.enforceBounds(10, bound), 7u);
  pending = outbox.pending();
  qint64 bytes = 0;
  for (const auto& entry : pending) bytes += entry.size;
  EXPECT_LE(bytes, bound);
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().id.toStdString(), ids.back());
}

TEST(CrashOutbox, ListsRegularFilesOnlyAndRemovesLinksWithoutFollowingThem) {
  QTemporaryDir dir;
  QTemporaryDir outside;
  ASSERT_TRUE(dir.isValid() && outside.isValid());
  const auto write = [](const QString& path, const QByteArray& text) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  };
  // The only entry that pending() may list. The others share its .json suffix but are links, a
  // folder and a pipe, so the suffix alone is not enough to be listed.
  write(dir.filePath("event.json"), R"({"event_id":"event"})");
  write(outside.filePath("config.json"), R"({"token":"secret"})");
  ASSERT_TRUE(QFile::link(outside.filePath("config.json"), dir.filePath("config.json")));
  // This link leads to a regular file in the same directory; following it would list one event
  // twice.
  ASSERT_TRUE(QFile::link(dir.filePath("event.json"), dir.filePath("again.json")));
  ASSERT_TRUE(QFile::link(outside.filePath("missing.json"), dir.filePath("dangling.json")));
  ASSERT_TRUE(QDir(dir.path()).mkdir("folder.json"));
  ASSERT_EQ(::mkfifo(QFile::encodeName(dir.filePath("pipe.json")).constData(), 0600), 0);

  const CrashOutbox outbox(dir.path());
  const auto pending = outbox.pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending.front().id, "event");
  // Listing has a side effect: pending() deletes the links it meets, including the dangling one,
  // but leaves their targets alone. QFileInfo::isSymLink looks at the link itself, where exists()
  // would say false for a dangling link that is still there.
  for (const char* link : {"config.json", "again.json", "dangling.json"}) {
    EXPECT_FALSE(QFileInfo(dir.filePath(link)).isSymLink()) << link << " removed";
  }
  EXPECT_TRUE(QFile::exists(outside.filePath("config.json"))) << "what the link named stays";
  EXPECT_TRUE(QFile::exists(dir.filePath("event.json")));

  // Read refuses what stopped being a regular file after it was listed, without waiting.
  const CrashOutbox::Entry pipe{"pipe", dir.filePath("pipe.json"), 0};
  EXPECT_FALSE(outbox.read(pipe));
  // Swaps the listed file for a link at the same path. The entry in pending is now stale, and
  // read() has to check again instead of relying on what the listing found.
  ASSERT_TRUE(QFile::remove(dir.filePath("event.json")));
  ASSERT_TRUE(QFile::link(outside.filePath("config.json"), dir.filePath("event.json")));
  EXPECT_FALSE(outbox.read(pending.front())) << "a link is not followed";
}

TEST(CrashOutbox, IsKeptWithinItsBoundsFromTheStart) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  // The index is padded to four digits, so sorting by name gives the same order as the numbers.
  // Files written this quickly may share a modification time, which alone could not order them.
  for (std::size_t i = 0; i < CrashOutbox::kMaxEvents * 3; ++i) {
    QFile file(dir.filePath(QStringLiteral("old-%1.json").arg(i, 4, 10, QLatin1Char('0'))));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{}");
  }
  CrashReporter reporter;
  // Nothing is captured in this test, so init itself has to trim what an earlier run left behind.
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
  const auto pending = CrashOutbox(dir.path()).pending();
  ASSERT_EQ(pending.size(), CrashOutbox::kMaxEvents);
  // Of 300 files numbered from 0000, the last 100 remain, which puts old-0200 in front.
  EXPECT_EQ(pending.front().id, "old-0200") << "the newest are kept";
  EXPECT_EQ(pending.back().id, "old-0299");
}

TEST(CrashReporter, AValueNestedTooDeeplyIsLeftOutOfTheEvent) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CrashReporter reporter;
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
  // The same deep value goes in by three ways: a standing context, breadcrumb data and a context
  // passed with the capture. None of them may keep the event from being stored.
  reporter.setContext("deep", nested(100'000));
  reporter.addBreadcrumb("ui", "deep", nested(100'000));
  std::map<std::string, nlohmann::ordered_json> contexts;
  contexts.emplace("deep", nested(100'000));
  const std::string id = reporter.captureFeedback("m", "n", contexts);
  ASSERT_FALSE(id.empty());
  QFile file(dir.filePath(QString::fromStdString(id) + ".json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // Reading back with kMaxEventNesting as the limit shows that the stored event as a whole stays
  // within what envelopeOf accepts.
  const auto event = readJson(file.readAll().toStdString(), kMaxEventNesting);
  ASSERT_TRUE(event.isOk());
  // A string takes the place of the deep value, so the key remains and shows that something was
  // there.
  EXPECT_TRUE(event.value()["contexts"]["deep"].is_string());
  EXPECT_TRUE(event.value()["breadcrumbs"][0]["data"].is_string());
}

TEST(CrashReporter, StoredEventsAreMaskedAsLogsAreAndTellTheListener) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CrashReporter reporter;
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
  int told = 0;
  reporter.setStoredListener([&] { ++told; });
  // The secrets come in three shapes: a value under a telling key, a field inside query text, and
  // the credential in the exception message below. Each has to be masked before the event reaches
  // the disk.
  reporter.setContext("request", {{"token", "sekret-token-1"}, {"query", "a=1&token=sekret2"}});
  const std::string id =
      reporter.captureException(std::runtime_error("authorization: Token 0123456789abcdef"));
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(told, 1);
  // A fatal capture must leave the count at 1, so the listener cannot be used to learn of fatal
  // reports.
  reporter.captureFatal("terminating");
  EXPECT_EQ(told, 1) << "a terminating process schedules nothing";
  QFile file(dir.filePath(QString::fromStdString(id) + ".json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  for (const char* secret : {"sekret-token-1", "sekret2", "0123456789abcdef"}) {
    EXPECT_FALSE(text.contains(secret)) << secret;
  }
  // Masking must not damage quotes or braces, or the stored event could no longer be parsed.
  EXPECT_TRUE(nlohmann::json::accept(text.toStdString()));
}

}  // namespace
}  // namespace solvane::crash
