#include "toolkit/crash/crash_outbox.h"
#include "toolkit/crash/crash_reporter.h"
#include "toolkit/crash/envelope.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace solvane::crash {
namespace {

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

TEST(Envelope, IsAHeaderAnItemHeaderAndThePayloadOnLinesOfTheirOwn) {
  const auto address = *ProjectAddress::parse("https://pk@crash.example.cn/42");
  const nlohmann::ordered_json event = {{"event_id", "abc"}, {"message", "line\nbreak"}};
  const QList<QByteArray> lines = envelopeOf(event, address, "2026-01-01T00:00:00Z").split('\n');
  ASSERT_EQ(lines.size(), 4);  // three lines and the final newline
  const auto header = nlohmann::json::parse(lines[0].toStdString());
  EXPECT_EQ(header["event_id"], "abc");
  EXPECT_EQ(header["dsn"], "https://pk@crash.example.cn/42");
  const auto item = nlohmann::json::parse(lines[1].toStdString());
  EXPECT_EQ(item["type"], "event");
  EXPECT_EQ(item["length"], lines[2].size());
  EXPECT_EQ(nlohmann::json::parse(lines[2].toStdString())["message"], "line\nbreak");

  const nlohmann::ordered_json feedback = {
      {"event_id", "f"}, {"type", "feedback"}, {"feedback", {{"message", "m"}, {"name", "n"}}}};
  const QList<QByteArray> fb = envelopeOf(feedback, address, "t").split('\n');
  EXPECT_EQ(nlohmann::json::parse(fb[1].toStdString())["type"], "feedback");
  EXPECT_EQ(nlohmann::json::parse(fb[2].toStdString())["contexts"]["feedback"]["name"], "n");
}

TEST(CrashOutbox, KeepsItsBoundsDroppingTheOldestFirst) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CrashReporter reporter;
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
  std::vector<std::string> ids;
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
  EXPECT_EQ(outbox.enforceBounds(10, CrashOutbox::kMaxBytes), CrashOutbox::kMaxEvents - 10);
  pending = outbox.pending();
  ASSERT_EQ(pending.size(), 10u);
  EXPECT_EQ(pending.back().id.toStdString(), ids.back());
  const qint64 bound = pending.front().size * 3;  // by bytes too
  EXPECT_GE(outbox.enforceBounds(10, bound), 7u);
  pending = outbox.pending();
  qint64 bytes = 0;
  for (const auto& entry : pending) bytes += entry.size;
  EXPECT_LE(bytes, bound);
  ASSERT_FALSE(pending.empty());
  EXPECT_EQ(pending.back().id.toStdString(), ids.back());
}

TEST(CrashReporter, StoredEventsAreMaskedAsLogsAreAndTellTheListener) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  CrashReporter reporter;
  reporter.init([&](CrashOptions& o) { o.outboxDirectory = dir.path(); }, {});
  int told = 0;
  reporter.setStoredListener([&] { ++told; });
  reporter.setContext("request", {{"token", "sekret-token-1"}, {"query", "a=1&token=sekret2"}});
  const std::string id =
      reporter.captureException(std::runtime_error("authorization: Token 0123456789abcdef"));
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(told, 1);
  reporter.captureFatal("terminating");
  EXPECT_EQ(told, 1) << "a terminating process schedules nothing";
  QFile file(dir.filePath(QString::fromStdString(id) + ".json"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray text = file.readAll();
  for (const char* secret : {"sekret-token-1", "sekret2", "0123456789abcdef"}) {
    EXPECT_FALSE(text.contains(secret)) << secret;
  }
  EXPECT_TRUE(nlohmann::json::accept(text.toStdString()));
}

}  // namespace
}  // namespace solvane::crash
