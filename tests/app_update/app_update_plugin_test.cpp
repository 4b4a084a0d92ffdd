#include "packages/app_update/linux/app_update_plugin.h"
#include "packages/app_update/client/app_update_client.h"
#include "packages/app_update/linux/appcast.h"
#include "packages/app_update/linux/release_version.h"
#include "solvane/version.h"
#include "tests/account/canned_http_server.h"
#include "tests/support/wait.h"
#include "tools/lesson_service/lesson_service.h"

#include <gtest/gtest.h>

#include <QTcpServer>

#include <optional>
#include <string>
#include <vector>

namespace solvane::app_update {
namespace {

using app::testing::CannedHttpServer;
using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using ::solvane::testing::drainEvents;
using ::solvane::testing::waitUntil;

ReleaseVersion version(const char* text, const char* build = "") {
  auto parsed = ReleaseVersion::parse(QString::fromLatin1(text), QString::fromLatin1(build));
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed ? *parsed : *ReleaseVersion::parse(QStringLiteral("0"));
}

// --- versions and the feed -------------------------------------------------------------------

TEST(ReleaseVersion, OnlyDottedNumbersRead) {
  for (const char* good : {"1", "0.2.0", "1.10.3.4", " 2.0 "}) {
    EXPECT_TRUE(ReleaseVersion::parse(QString::fromLatin1(good))) << good;
  }
  for (const char* bad : {"", "v1.2", "1..2", "1.2.", "-1.0", "1.2.3.4.5", "1.2b", "１.２",
                          "1234567890.0", "1.0 beta"}) {
    EXPECT_FALSE(ReleaseVersion::parse(QString::fromUtf8(bad))) << bad;
  }
  EXPECT_FALSE(ReleaseVersion::parse(QStringLiteral("1.0"), QStringLiteral("x")));
}

TEST(ReleaseVersion, OrdersByNumbersThenBuild) {
  struct Row {
    const char* a;
    const char* aBuild;
    const char* b;
    const char* bBuild;
    bool aIsNewer;
  };
  const std::vector<Row> rows = {
      {"1.10", "", "1.9", "", true},       {"1.9", "", "1.10", "", false},
      {"1.2", "", "1.2.0", "", false},     {"1.2.1", "", "1.2", "", true},
      {"0.2.0", "6", "0.2.0", "5", true},  {"0.2.0", "", "0.2.0", "5", false},
      {"0.2.0", "5", "0.2.0", "5", false}, {"2", "1", "1.99", "99", true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(version(row.a, row.aBuild).isNewerThan(version(row.b, row.bBuild)), row.aIsNewer)
        << row.a << "-" << row.aBuild << " vs " << row.b << "-" << row.bBuild;
  }
}

QByteArray feedWith(const QByteArray& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" xmlns:app=\"urn:solvane-appcast\">"
         "<channel><title>Solvane</title>" +
         items + "</channel></rss>";
}

QByteArray itemOf(const QByteArray& version, const QByteArray& link, const QByteArray& build = {}) {
  QByteArray item = "<item><title>Solvane " + version + "</title><version>" + version +
                    "</version><link>" + link + "</link>";
  if (!build.isEmpty()) item += "<app:buildNumber>" + build + "</app:buildNumber>";
  return item + "<description><![CDATA[<b>notes</b>]]></description></item>";
}

TEST(Appcast, ReadsItemsAndPicksTheNewest) {
  const auto items = readAppcast(feedWith(itemOf("0.3.0", "https://d.example.cn/3", "9") +
                                          itemOf("0.10.0", "https://d.example.cn/10") +
                                          itemOf("0.9.9", "https://d.example.cn/9")));
  ASSERT_TRUE(items.isOk()) << items.error()->toString();
  ASSERT_EQ(items.value().size(), 3u);
  EXPECT_EQ(items.value()[0].version.displayText(), "0.3.0-9");
  EXPECT_EQ(items.value()[0].title, "Solvane 0.3.0");
  const auto newest = newestItem(items.value());
  ASSERT_TRUE(newest);
  EXPECT_EQ(newest->version.text(), "0.10.0");
  EXPECT_EQ(newest->downloadPage, QUrl("https://d.example.cn/10"));
}

TEST(Appcast, SkipsItemsThatDoNotReadAndRefusesDocumentsThatDoNot) {
  const auto items = readAppcast(feedWith(
      itemOf("soon", "https://d.example.cn/a") + itemOf("1.0", "/relative") + itemOf("1.0", "") +
      "<item><title>no version</title></item>" + itemOf("0.5", "https://d.example.cn/ok")));
  ASSERT_TRUE(items.isOk());
  ASSERT_EQ(items.value().size(), 1u);
  EXPECT_EQ(items.value()[0].version.text(), "0.5");

  for (const QByteArray& bad :
       {QByteArray(), QByteArray("not xml"), QByteArray("<html><body/></html>"),
        QByteArray("<rss version=\"2.0\"></rss>"),
        feedWith(itemOf("1.0", "https://d.example.cn")).chopped(12),
        QByteArray("<rss><channel><item><title>x</item></channel></rss>")}) {
    EXPECT_TRUE(readAppcast(bad).isError()) << bad.toStdString();
  }
}

TEST(Appcast, NeverExpandsEntitiesFromOutside) {
  const QByteArray feed =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<rss><channel><item><title>&x;</title><version>9.0</version>"
      "<link>https://d.example.cn/</link></item></channel></rss>";
  const auto items = readAppcast(feed);
  if (items.isOk()) {
    for (const AppcastItem& item : items.value()) {
      EXPECT_FALSE(item.title.contains(QStringLiteral("root:"))) << item.title.toStdString();
    }
  }
}

// --- the plug-in on the channel ---------------------------------------------------------------

struct PromptLog {
  std::vector<std::string> shown;  // "upToDate", "offer 0.3.0", "failed: …"
  std::function<void()> accept;
};

class FakePrompts final : public UpdatePrompts {
 public:
  explicit FakePrompts(PromptLog& log) : log_(log) {}
  void showUpToDate(const ReleaseVersion&) override { log_.shown.push_back("upToDate"); }
  void offerUpdate(const AppcastItem& release, const ReleaseVersion&,
                   std::function<void()> openDownloadPage) override {
    log_.shown.push_back("offer " + release.version.displayText().toStdString());
    log_.accept = std::move(openDownloadPage);
  }
  void showCheckFailed(const QString& reason) override {
    log_.shown.push_back("failed: " + reason.toStdString());
  }

 private:
  PromptLog& log_;
};

class AppUpdatePluginTest : public ::testing::Test {
 protected:
  explicit AppUpdatePluginTest(ReleaseVersion running = version("0.2.0", "5"))
      : plugin(messenger, std::move(running), std::make_unique<FakePrompts>(prompts),
               [this](const QUrl& url) {
                 opened.push_back(url);
                 return openerAnswers;
               }) {
    events.setMethodCallHandler([this](const MethodCall& call, channels::MethodResult result) {
      hostEvents.push_back(call);
      result.success();
    });
  }

  MethodReply call(const std::string& method, ChannelValue arguments = {}) {
    std::optional<MethodReply> answer;
    events.invokeMethod(method, std::move(arguments),
                        [&](const MethodReply& reply) { answer = reply; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(MethodReply::noHandler());
  }

  MethodReply init(const QString& feed) {
    return call("init", ChannelMap{{"versionQueryUrl", "https://h.example.cn/api/app_version/"},
                                   {"iosAppStoreAppId", "1"},
                                   {"macFeedUrl", feed},
                                   {"winFeedUrl", "https://h.example.cn/appcast-win.xml"}});
  }

  // Runs an interactive check to its end and answers what the prompts showed.
  std::vector<std::string> interactiveCheck() {
    prompts.shown.clear();
    EXPECT_EQ(call("checkForUpdate", ChannelMap{{"isSilent", false}}), MethodReply::success(true));
    EXPECT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
    return prompts.shown;
  }

  channels::ChannelMessenger messenger;
  // App's end, seen from the test: calls go to the plug-in, "onEvent" comes back here.
  channels::MethodChannel events{messenger, "app_update", channels::ChannelSide::app};
  std::vector<MethodCall> hostEvents;
  PromptLog prompts;
  std::vector<QUrl> opened;
  bool openerAnswers = true;
  AppUpdatePlugin plugin;
};

struct InitRow {
  const char* name;
  ChannelValue arguments;
};

class MalformedInit : public AppUpdatePluginTest, public ::testing::WithParamInterface<InitRow> {};

TEST_P(MalformedInit, IsRefusedAndChangesNothing) {
  EXPECT_EQ(call("init", GetParam().arguments),
            MethodReply::error("PLUGIN_ERROR", "Invalid arguments for initialization"));
  EXPECT_FALSE(plugin.feedUrlString());
  EXPECT_FALSE(plugin.updater().isStarted());

  ASSERT_EQ(init("https://first.example.cn/appcast.xml"), MethodReply::success());
  EXPECT_EQ(call("init", GetParam().arguments).kind(), MethodReply::Kind::error);
  EXPECT_EQ(plugin.feedUrlString(), QStringLiteral("https://first.example.cn/appcast.xml"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedInit,
    ::testing::Values(InitRow{"noArguments", ChannelValue()}, InitRow{"emptyMap", ChannelMap{}},
                      InitRow{"numberFeed", ChannelMap{{"macFeedUrl", 5}}},
                      InitRow{"otherKeysOnly", ChannelMap{{"versionQueryUrl", "a"},
                                                          {"iosAppStoreAppId", "1"},
                                                          {"winFeedUrl", "b"}}},
                      InitRow{"notAMap", ChannelValue("https://h.example.cn/appcast.xml")},
                      InitRow{"integerKeys", ChannelMap{{1, "x"}, {"macFeedUrl", "y"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppUpdatePluginTest, InitStoresTheFeedAsSentAndStartsTheUpdater) {
  EXPECT_EQ(init(" https://h.example.cn/appcast.xml?x=1"), MethodReply::success());
  EXPECT_EQ(plugin.feedUrlString(), QStringLiteral(" https://h.example.cn/appcast.xml?x=1"));
  EXPECT_TRUE(plugin.updater().isStarted());
  EXPECT_EQ(init("https://other.example.cn/appcast.xml"), MethodReply::success());
  EXPECT_EQ(plugin.feedUrlString(), QStringLiteral("https://other.example.cn/appcast.xml"));
}

struct CheckRow {
  const char* name;
  ChannelValue arguments;
  bool interactive;
};

class CheckArguments : public AppUpdatePluginTest,
                       public ::testing::WithParamInterface<CheckRow> {};

// Before any "init" there is no feed: an interactive check says so, a background one is quiet.
TEST_P(CheckArguments, OnlyBooleanTrueIsSilentAndTheAnswerIsAlwaysTrue) {
  EXPECT_EQ(call("checkForUpdate", GetParam().arguments), MethodReply::success(true));
  ASSERT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
  drainEvents();
  if (GetParam().interactive) {
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"failed: 尚未设置更新地址"}));
  } else {
    EXPECT_TRUE(prompts.shown.empty());
  }
  EXPECT_TRUE(hostEvents.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Rows, CheckArguments,
    ::testing::Values(CheckRow{"silentTrue", ChannelMap{{"isSilent", true}}, false},
                      CheckRow{"silentFalse", ChannelMap{{"isSilent", false}}, true},
                      CheckRow{"emptyMap", ChannelMap{}, true},
                      CheckRow{"noArguments", ChannelValue(), true},
                      CheckRow{"textTrue", ChannelMap{{"isSilent", "true"}}, true},
                      CheckRow{"integerOne", ChannelMap{{"isSilent", 1}}, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppUpdatePluginTest, AnyOtherMethodIsNotImplemented) {
  EXPECT_TRUE(call("onEvent", ChannelMap{{"code", 1}}).isNotImplemented());
  EXPECT_TRUE(call("Init").isNotImplemented());
}

// --- checks against feeds served on this machine ----------------------------------------------

struct FeedRow {
  const char* name;
  QByteArray answer;
  std::vector<std::string> shown;  // each the beginning of what was shown
};

class ServedFeeds : public AppUpdatePluginTest, public ::testing::WithParamInterface<FeedRow> {};

TEST_P(ServedFeeds, ShowWhatTheyHold) {
  CannedHttpServer server(GetParam().answer);
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  const std::vector<std::string> shown = interactiveCheck();
  ASSERT_EQ(shown.size(), GetParam().shown.size());
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].rfind(GetParam().shown[i], 0), 0u) << shown[i];  // a prefix of it
  }
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].startsWith("GET /appcast.xml HTTP/1.1"));
  EXPECT_TRUE(opened.empty());
}

QByteArray feedAnswer(const QByteArray& items) {
  return CannedHttpServer::answer(200, "application/rss+xml", feedWith(items));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServedFeeds,
    ::testing::Values(
        FeedRow{"newer", feedAnswer(itemOf("0.3.0", "https://d.example.cn/")), {"offer 0.3.0"}},
        FeedRow{"newerBuild",
                feedAnswer(itemOf("0.2.0", "https://d.example.cn/", "6")),
                {"offer 0.2.0-6"}},
        FeedRow{"same", feedAnswer(itemOf("0.2.0", "https://d.example.cn/", "5")), {"upToDate"}},
        FeedRow{"older", feedAnswer(itemOf("0.1.9", "https://d.example.cn/")), {"upToDate"}},
        FeedRow{"empty", feedAnswer({}), {"upToDate"}},
        FeedRow{
            "unreadableVersion", feedAnswer(itemOf("9.x", "https://d.example.cn/")), {"upToDate"}},
        FeedRow{"malformed",
                CannedHttpServer::answer(200, "text/xml", "<rss><channel><item>"),
                {"failed: 更新信息格式错误"}},
        FeedRow{"notFound",
                CannedHttpServer::answer(404, "text/plain", "gone"),
                {"failed: 无法获取更新信息："}},
        FeedRow{"hugeAnnounced",
                CannedHttpServer::answer(200, "text/xml", "<rss/>", "Content-Length: 99999999\r\n"),
                {"failed: 更新信息过大"}},
        FeedRow{"hugeSent",
                CannedHttpServer::answer(200, "text/xml",
                                         feedWith(QByteArray(Updater::kMaxFeedSize + 10, ' '))),
                {"failed: 更新信息过大"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AppUpdatePluginTest, AcceptingAnOfferOpensTheDownloadPageOnly) {
  CannedHttpServer server(feedAnswer(itemOf("1.0", "https://d.example.cn/get?v=1")));
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  ASSERT_EQ(interactiveCheck(), (std::vector<std::string>{"offer 1.0"}));
  prompts.accept();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://d.example.cn/get?v=1")}));
  EXPECT_EQ(server.requests().size(), 1u);  // nothing is downloaded

  openerAnswers = false;
  prompts.shown.clear();
  prompts.accept();
  EXPECT_EQ(prompts.shown,
            (std::vector<std::string>{"failed: 无法打开下载页面：https://d.example.cn/get?v=1"}));
}

TEST_F(AppUpdatePluginTest, AnInsecureDownloadPageFromASecureFeedIsNeverOpened) {
  // The feed is plain http on this machine, so an http page is accepted here; the rule for an
  // https feed is checked through the updater's own address test below.
  CannedHttpServer server(feedAnswer(itemOf("1.0", "ftp://d.example.cn/pkg")));
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  ASSERT_EQ(interactiveCheck(), (std::vector<std::string>{"offer 1.0"}));
  prompts.shown.clear();
  prompts.accept();
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(prompts.shown,
            (std::vector<std::string>{"failed: 下载地址不安全：ftp://d.example.cn/pkg"}));
}

TEST(UpdaterAddresses, FeedsMustBeHttpsOrLocal) {
  for (const char* good : {"https://h.example.cn/appcast.xml", "http://127.0.0.1:8765/appcast.xml",
                           "http://localhost/appcast.xml", "http://[::1]:1/appcast.xml"}) {
    EXPECT_TRUE(Updater::isAllowedFeedAddress(QUrl(good))) << good;
  }
  for (const char* bad : {"http://h.example.cn/appcast.xml", "file:///etc/passwd",
                          "ftp://h.example.cn/appcast.xml", "appcast.xml", ""}) {
    EXPECT_FALSE(Updater::isAllowedFeedAddress(QUrl(bad))) << bad;
  }
}

TEST_F(AppUpdatePluginTest, APlainHttpFeedElsewhereIsRefusedWithoutARequest) {
  ASSERT_EQ(init("http://h.example.invalid/appcast.xml"), MethodReply::success());
  EXPECT_EQ(
      interactiveCheck(),
      (std::vector<std::string>{"failed: 更新地址不安全：http://h.example.invalid/appcast.xml"}));
}

TEST_F(AppUpdatePluginTest, AnUnreachableOrSilentFeedFailsInBoundedTime) {
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  ASSERT_EQ(init(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(closedPort)),
            MethodReply::success());
  const auto unreachable = interactiveCheck();
  ASSERT_EQ(unreachable.size(), 1u);
  EXPECT_EQ(unreachable[0].rfind("failed: 无法获取更新信息：", 0), 0u) << unreachable[0];

  QTcpServer mute;  // accepts and never answers
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
  plugin.updater().setTransferTimeout(std::chrono::milliseconds(300));
  ASSERT_EQ(init(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(mute.serverPort())),
            MethodReply::success());
  EXPECT_EQ(interactiveCheck(), (std::vector<std::string>{"failed: 无法获取更新信息：连接超时"}));
}

TEST_F(AppUpdatePluginTest, ChecksAskedForWhileOneRunsJoinIt) {
  CannedHttpServer server(feedAnswer(itemOf("0.3.0", "https://d.example.cn/")));
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  call("checkForUpdate", ChannelMap{{"isSilent", true}});
  EXPECT_EQ(call("checkForUpdate", ChannelMap{{"isSilent", false}}), MethodReply::success(true));
  ASSERT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
  drainEvents();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(prompts.shown, (std::vector<std::string>{"offer 0.3.0"}));  // shown, as asked
}

// --- end to end: the local lesson service's feed, App's client ---------------------------------

// The plug-in of this very build against the service's feed.
class LessonServiceFeed : public AppUpdatePluginTest {
 protected:
  LessonServiceFeed() : AppUpdatePluginTest(version(build::kVersion, build::kBuildNumber)) {}

  void SetUp() override {
    service.setConsole([](const QString&) {});
    lesson::ListenOptions options;
    options.port = 0;
    ASSERT_TRUE(service.listen(options));
  }
  lesson::LessonService service;
};

TEST_F(LessonServiceFeed, AnInteractiveCheckOffersTheNewerRelease) {
  ASSERT_EQ(init(service.baseAddress() + "/appcast.xml"), MethodReply::success());
  const auto shown = interactiveCheck();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("offer 0.", 0), 0u) << shown[0];
  prompts.accept();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(service.baseAddress() + "/download/")}));
}

TEST(LessonServiceFeedForThisBuild, HoldsANewerAndAnOlderRelease) {
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  lesson::ListenOptions options;
  options.port = 0;
  ASSERT_TRUE(service.listen(options));
  lesson::ServiceRequest request{"GET", "/appcast.xml", "/appcast.xml", {}, {}};
  const auto answer = service.dispatch(request);
  ASSERT_EQ(answer.status, 200);
  const auto items = readAppcast(answer.body);
  ASSERT_TRUE(items.isOk()) << items.error()->toString();
  ASSERT_EQ(items.value().size(), 2u);
  const ReleaseVersion running = version(build::kVersion, build::kBuildNumber);
  EXPECT_TRUE(items.value()[0].version.isNewerThan(running));
  EXPECT_TRUE(running.isNewerThan(items.value()[1].version));
}

TEST_F(LessonServiceFeed, ABackgroundCheckOnlyReportsThroughOnEvent) {
  client::AppUpdateClient appClient(messenger);  // replaces the test's own App end
  std::vector<client::AppUpdateEvent> received;
  auto subscription = appClient.events().subscribe(
      [&](const client::AppUpdateEvent& event) { received.push_back(event); });
  ASSERT_EQ(init(service.baseAddress() + "/appcast.xml"), MethodReply::success());
  bool taken = false;
  auto check = [](client::AppUpdateClient* c, bool* out) -> QCoro::Task<> {
    *out = (co_await c->checkForUpdate(true)).value();
  };
  check(&appClient, &taken);
  ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
  EXPECT_TRUE(taken);
  EXPECT_EQ(received[0].code, client::AppUpdateEventCode::hasUpdate);
  EXPECT_TRUE(received[0].version.has_value());
  EXPECT_EQ(received[0].buildNumber, QStringLiteral("1"));
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace solvane::app_update
