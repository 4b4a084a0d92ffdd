/*
 * Exercises the update check from its smallest parts up to the whole: version ordering, then the
 * appcast reader and the choice of a release, then the plug-in driven over a method channel. Feed
 * text is built by small helpers that the parser tests and the served-feed tests share. The
 * channel tests stand on one fixture that plays App's end of "app_update", records prompts and
 * opened pages instead of showing them, and spins the event loop until a check has ended. A
 * check's answer comes back before its outcome, so tests first wait for the updater to stop
 * checking and then read the logs. The last tests run against a real local lesson service, over
 * TLS in one case.
 */
#include "packages/app_update/linux/app_update_plugin.h"
#include "packages/app_update/client/app_update_client.h"
#include "packages/app_update/linux/appcast.h"
#include "packages/app_update/linux/release_version.h"
#include "solvane/version.h"
#include "tests/account/canned_http_server.h"
#include "tests/account/throwaway_ca.h"
#include "tests/support/wait.h"
#include "tools/lesson_service/lesson_service.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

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

// Parses the texts into a version or marks the test as failed. EXPECT is used because a gtest
// ASSERT can't return from a function that yields a value; the build "0" then stands in, so the
// test runs on instead of dereferencing an empty optional.
ReleaseVersion version(const char* build, const char* display = "") {
  auto made = ReleaseVersion::make(QString::fromUtf8(build), QString::fromUtf8(display));
  EXPECT_TRUE(made.has_value()) << build;
  return made ? *made : *ReleaseVersion::make(QStringLiteral("0"));
}

// --- versions and the feed -------------------------------------------------------------------

TEST(CompareVersions, OrdersAsFeedsExpect) {
  // `order` is what comparing `a` with `b` must give; the loop derives the opposite direction
  // itself, so a row is written once.
  struct Row {
    const char* a;
    const char* b;
    std::strong_ordering order;
  };
  using std::strong_ordering;
  // The rows pin the tie-breaks as well as the plain cases. "12" beats "1.2" because the first
  // numbers, 12 and 1, already decide. The 30-digit build doesn't fit in 64 bits, so a comparison
  // that went through a fixed-width integer would fail there. "007" equals "7", since leading
  // zeros carry no value.
  const Row rows[] = {
      {"10", "9", strong_ordering::greater},  // by value, not as text
      {"1.10", "1.9", strong_ordering::greater},
      {"1.0.1", "1.0", strong_ordering::greater},
      {"1.0", "1.0.0", strong_ordering::less},     // a longer run of numbers is newer
      {"1.0", "1.0b1", strong_ordering::greater},  // a number beats text
      {"1.0", "1.0rc", strong_ordering::greater},  // text after the end is a pre-release
      {"1.0b2", "1.0b1", strong_ordering::greater},
      {"1.0b", "1.0a", strong_ordering::greater},
      {"2", "2", strong_ordering::equal},
      {"007", "7", strong_ordering::equal},
      {"123456789012345678901234567890", "99999999999", strong_ordering::greater},
      {"1-2", "1.2", strong_ordering::equal},  // punctuation separates as a dot does
      {"12", "1.2", strong_ordering::greater},
  };
  // Both directions are checked because choosing the newest release relies on a consistent order:
  // if "10" is greater than "9", then "9" must be less than "10".
  for (const Row& row : rows) {
    EXPECT_TRUE(compareVersions(QString::fromLatin1(row.a), QString::fromLatin1(row.b)) ==
                row.order)
        << row.a << " vs " << row.b;
    // Equal stays equal when the operands are swapped; less and greater trade places.
    const std::strong_ordering reverse =
        row.order == strong_ordering::equal
            ? strong_ordering::equal
            : (row.order == strong_ordering::less ? strong_ordering::greater
                                                  : strong_ordering::less);
    EXPECT_TRUE(compareVersions(QString::fromLatin1(row.b), QString::fromLatin1(row.a)) == reverse)
        << row.b << " vs " << row.a;
  }
}

// The build number is the identity of a release, and the short version is just what people see. A
// version can therefore do without the second but not without the first.
TEST(ReleaseVersion, NeedsABuildNumberAndShowsTheShortVersion) {
  EXPECT_FALSE(ReleaseVersion::make(QString()));
  // Blank text counts as no build number, because the surrounding spaces are trimmed before the
  // check.
  EXPECT_FALSE(ReleaseVersion::make(QStringLiteral("  ")));
  // One character over the limit is enough for a refusal, even though every character is a digit.
  EXPECT_FALSE(ReleaseVersion::make(QString(ReleaseVersion::kMaxLength + 1, u'1')));
  EXPECT_EQ(version(" 12 ", " 1.0.1 ").displayText(), "1.0.1");
  EXPECT_EQ(version("12").displayText(), "12");
  // A short version of 100 characters is too long to show. It doesn't make the release invalid;
  // the display falls back to the build, "12".
  EXPECT_EQ(version("12", std::string(100, 'x').c_str()).displayText(), "12");
  EXPECT_TRUE(version("12", "1.0").isNewerThan(version("9", "5.0")));  // the build decides
}

// Wraps item fragments in a complete feed. The sparkle prefix is bound on the root element here,
// so the fragments made by the helpers below are well-formed only inside this wrapper. Nothing is
// escaped, which lets rows pass in raw markup.
QByteArray feedWith(const QByteArray& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\" "
         "xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\">"
         "<channel><title>Solvane</title>" +
         items + "</channel></rss>";
}

// An item with its versions in elements.
QByteArray itemOf(const QByteArray& build, const QByteArray& shown, const QByteArray& link) {
  // The link element is written even when `link` is empty, while an empty `build` or `shown`
  // leaves its element out altogether. That is how rows get an item with no build number or with a
  // blank page address.
  QByteArray item = "<item><title>Solvane " + shown + "</title><link>" + link + "</link>";
  if (!build.isEmpty()) item += "<sparkle:version>" + build + "</sparkle:version>";
  if (!shown.isEmpty()) {
    item += "<sparkle:shortVersionString>" + shown + "</sparkle:shortVersionString>";
  }
  return item + "<description><![CDATA[<b>notes</b>]]></description></item>";
}

// An item with its versions and system in its enclosure's attributes, and no <link>.
QByteArray enclosureItem(const QByteArray& build, const QByteArray& shown, const QByteArray& os,
                         const QByteArray& url) {
  // With no <link> in the item, the enclosure's own url is what must become the download page. An
  // empty `os` drops the attribute, which makes the item apply to any system.
  QByteArray enclosure = "<enclosure url=\"" + url + "\" sparkle:version=\"" + build +
                         "\" sparkle:shortVersionString=\"" + shown + "\"";
  if (!os.isEmpty()) enclosure += " sparkle:os=\"" + os + "\"";
  return "<item><title>Solvane " + shown + "</title>" + enclosure +
         " length=\"1\" type=\"application/octet-stream\"/></item>";
}

// Each level costs 7 bytes, 3 to open and 4 to close, so a depth of 100'000 gives a title of about
// 700'000 bytes. Build 99 and a valid link make the item the winner whenever it is read, so a test
// can tell from the result whether it was passed over.
QByteArray deeplyNestedTitleItem(int depth) {
  return "<item><title>" + QByteArray("<b>").repeated(depth) + "deep" +
         QByteArray("</b>").repeated(depth) +
         "</title><sparkle:version>99</sparkle:version><link>https://d.example.cn/deep</link>"
         "</item>";
}

// One feed and the release it must lead to. An empty `newest` means that nothing may be offered,
// which is different from a feed that can't be read.
struct FeedDecision {
  const char* name;
  QByteArray document;
  std::optional<std::pair<const char*, const char*>> newest;  // shown version, page
};

class Feeds : public ::testing::TestWithParam<FeedDecision> {};

// Runs the two steps a check depends on, reading and choosing, without any network. The platform
// is fixed, so the outcome doesn't vary with the machine that runs the tests.
TEST_P(Feeds, DecideTheReleaseOffered) {
  const auto items = readAppcast(GetParam().document);
  ASSERT_TRUE(items.isOk()) << items.error()->toString();
  // The version has the form of a kernel release with a suffix. It must still satisfy a minimum of
  // 5.10 and fall short of 7.0.
  const auto newest = newestItem(items.value(), Platform{"linux", "6.1.0-13-amd64"});
  ASSERT_EQ(newest.has_value(), GetParam().newest.has_value());
  // The assertion above has already matched presence with presence, so an empty result here is the
  // expected one and there is nothing further to compare.
  if (!newest) return;
  EXPECT_EQ(newest->version.displayText(), QString::fromUtf8(GetParam().newest->first));
  EXPECT_EQ(newest->downloadPage, QUrl(QString::fromUtf8(GetParam().newest->second)));
}

// Most rows put a tempting wrong answer beside the right one. In "aMalformedItemAmongGoodOnes" the
// builds 99 and 98 lose to 5, because one has a relative link and the other an empty one. "Linux"
// must match "linux" whatever the case. `kMaxAppcastDepth - 4` leaves room for the rss, channel,
// item and title elements around the nested tags, so that title reaches the limit exactly and is
// still read, while 100'000 levels drop the item but not its neighbour.
INSTANTIATE_TEST_SUITE_P(
    Rows, Feeds,
    ::testing::Values(
        FeedDecision{"versionsInElements",
                     feedWith(itemOf("12", "1.0.1", "https://d.example.cn/1.0.1")),
                     {{"1.0.1", "https://d.example.cn/1.0.1"}}},
        FeedDecision{"versionsInEnclosureAttributes",
                     feedWith(enclosureItem("101", "1.0.1", "", "https://d.example.cn/s.tgz")),
                     {{"1.0.1", "https://d.example.cn/s.tgz"}}},
        FeedDecision{"enclosureWinsOverElements",
                     feedWith("<item><sparkle:version>1</sparkle:version>"
                              "<enclosure url=\"https://d.example.cn/e\" sparkle:version=\"7\" "
                              "sparkle:shortVersionString=\"0.7\"/></item>"),
                     {{"0.7", "https://d.example.cn/e"}}},
        FeedDecision{"itemsOutOfOrder",
                     feedWith(itemOf("3", "0.3", "https://d.example.cn/3") +
                              itemOf("10", "0.10", "https://d.example.cn/10") +
                              itemOf("9", "0.9", "https://d.example.cn/9")),
                     {{"0.10", "https://d.example.cn/10"}}},
        FeedDecision{"otherSystemsOnly",
                     feedWith(enclosureItem("50", "5.0", "macos", "https://d.example.cn/m") +
                              enclosureItem("51", "5.1", "windows", "https://d.example.cn/w")),
                     std::nullopt},
        FeedDecision{"theNewerReleaseIsForAnotherSystem",
                     feedWith(enclosureItem("50", "5.0", "windows", "https://d.example.cn/w") +
                              enclosureItem("20", "2.0", "Linux", "https://d.example.cn/l")),
                     {{"2.0", "https://d.example.cn/l"}}},
        FeedDecision{"oneItemForTwoSystems",
                     feedWith("<item><link>https://d.example.cn/page</link>"
                              "<enclosure url=\"https://d.example.cn/m\" sparkle:os=\"macos\" "
                              "sparkle:version=\"9\"/>"
                              "<enclosure url=\"https://d.example.cn/l\" sparkle:os=\"linux\" "
                              "sparkle:version=\"8\" sparkle:shortVersionString=\"0.8\"/></item>"),
                     {{"0.8", "https://d.example.cn/page"}}},
        FeedDecision{"aMinimumSystemNotMet",
                     feedWith("<item><link>https://d.example.cn/new</link><sparkle:version>9"
                              "</sparkle:version><sparkle:minimumSystemVersion>7.0"
                              "</sparkle:minimumSystemVersion></item>" +
                              itemOf("8", "0.8", "https://d.example.cn/old")),
                     {{"0.8", "https://d.example.cn/old"}}},
        FeedDecision{"aMinimumSystemMet",
                     feedWith("<item><link>https://d.example.cn/new</link><sparkle:version>9"
                              "</sparkle:version><sparkle:minimumSystemVersion>5.10"
                              "</sparkle:minimumSystemVersion></item>"),
                     {{"9", "https://d.example.cn/new"}}},
        FeedDecision{"aMalformedItemAmongGoodOnes",
                     feedWith(itemOf("", "9.0", "https://d.example.cn/nobuild") +
                              itemOf("99", "9.9", "/relative") + itemOf("98", "9.8", "") +
                              "<item><title>nothing</title></item>" +
                              itemOf("5", "0.5", "https://d.example.cn/ok")),
                     {{"0.5", "https://d.example.cn/ok"}}},
        FeedDecision{"versionsOutsideTheNamespace",
                     feedWith("<item><link>https://d.example.cn/x</link><version>9</version>"
                              "<x:version xmlns:x=\"urn:other\">9</x:version></item>"),
                     std::nullopt},
        FeedDecision{"aDeeplyNestedTitle",
                     feedWith(deeplyNestedTitleItem(100'000) +
                              itemOf("5", "0.5", "https://d.example.cn/ok")),
                     {{"0.5", "https://d.example.cn/ok"}}},
        FeedDecision{"aTitleNestedWithinBounds",
                     feedWith(deeplyNestedTitleItem(kMaxAppcastDepth - 4)),
                     {{"99", "https://d.example.cn/deep"}}},
        FeedDecision{"empty", feedWith({}), std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// Markup inside a title is flattened: the text before, within and after the <b> is joined in
// document order, with the spaces and the non-ASCII characters kept.
TEST(Appcast, ANestedTitleIsReadAsItsText) {
  const auto items = readAppcast(
      feedWith("<item><title>Solvane <b>1.0</b> 正式版</title><sparkle:version>1</sparkle:version>"
               "<link>https://d.example.cn/</link></item>"));
  ASSERT_TRUE(items.isOk());
  ASSERT_EQ(items.value().size(), 1u);
  EXPECT_EQ(items.value()[0].title, QStringLiteral("Solvane 1.0 正式版"));
}

// A document that breaks off or has the wrong root must be an error and not an empty list, because
// an empty list would tell the pupil that the program is up to date. A channel without items is a
// valid feed; an rss element without a channel isn't.
TEST(Appcast, RefusesDocumentsThatAreNotFeeds) {
  // Cutting 1000 bytes off the end removes the closing elements and part of the run of </b>, so
  // the document stops inside the title that is too deep. Passing over such an item must not hide
  // that the document is incomplete.
  const QByteArray deep = feedWith(deeplyNestedTitleItem(100'000));
  ASSERT_GT(deep.size(), 600'000);  // a large document, though under the feed's size cap
  ASSERT_LT(deep.size(), Updater::kMaxFeedSize);
  // The closing "</channel></rss>" is 16 bytes long, so chopping 12 leaves "</ch", a tag broken in
  // the middle. The last document has an rss element with the right local name in a foreign
  // namespace.
  for (const QByteArray& bad :
       {QByteArray(), QByteArray("not xml"), QByteArray("<html><body/></html>"),
        QByteArray("<rss version=\"2.0\"></rss>"),
        feedWith(itemOf("1", "1.0", "https://d.example.cn")).chopped(12),
        QByteArray("<rss><channel><item><title>x</item></channel></rss>"), deep.chopped(1000),
        QByteArray("<x:rss xmlns:x=\"urn:x\"><channel/></x:rss>")}) {
    EXPECT_TRUE(readAppcast(bad).isError()) << bad.left(80).toStdString();
  }
}

// The title refers to an external entity that names a local file. Either outcome of reading is
// accepted, as long as no text of that file ends up in a title.
TEST(Appcast, NeverExpandsEntitiesFromOutside) {
  const QByteArray feed =
      "<?xml version=\"1.0\"?><!DOCTYPE rss [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
      "<rss xmlns:sparkle=\"http://www.andymatuschak.org/xml-namespaces/sparkle\"><channel><item>"
      "<title>&x;</title><sparkle:version>9</sparkle:version>"
      "<link>https://d.example.cn/</link></item></channel></rss>";
  const auto items = readAppcast(feed);
  // A refused document passes too, since it yields no titles at all. "root:" is the text to look
  // for because the root account's entry in that file starts with it.
  if (items.isOk()) {
    for (const AppcastItem& item : items.value()) {
      EXPECT_FALSE(item.title.contains(QStringLiteral("root:"))) << item.title.toStdString();
    }
  }
}

// --- the plug-in on the channel ---------------------------------------------------------------

struct PromptLog {
  // Entries are kept in the order in which the prompts appeared, so a comparison with a whole
  // vector also catches a prompt shown twice.
  std::vector<std::string> shown;  // "upToDate", "offer 0.3.0", "failed: …"
  // The action behind the latest offer. It is empty until an offer has been shown, and calling an
  // empty std::function throws, so tests assert the offer first.
  std::function<void()> accept;
};

// Stands in for the dialogs and writes into a log that the fixture owns. The plug-in takes
// ownership of this object, so the test couldn't safely keep results inside it; the log has to
// outlive it instead.
class FakePrompts final : public UpdatePrompts {
 public:
  explicit FakePrompts(PromptLog& log) : log_(log) {}
  void showUpToDate(const ReleaseVersion&) override { log_.shown.push_back("upToDate"); }
  void offerUpdate(const AppcastItem& release, const ReleaseVersion&,
                   std::function<void()> openDownloadPage) override {
    log_.shown.push_back("offer " + release.version.displayText().toStdString());
    // The callback is kept and not called, so that the test decides when, and how often, the pupil
    // accepts.
    log_.accept = std::move(openDownloadPage);
  }
  void showCheckFailed(const QString& reason) override {
    log_.shown.push_back("failed: " + reason.toStdString());
  }

 private:
  PromptLog& log_;
};

// Holds both ends of the channel in one process. Members are built in the order they are declared
// and destroyed in reverse, and the plug-in's prompts and opener refer to other members, so that
// order matters.
class AppUpdatePluginTest : public ::testing::Test {
 protected:
  // The program is taken to be build 5, shown as 0.2.0, unless a derived fixture says otherwise.
  // The feeds below are chosen around that number: 6 is newer, 5 the same and 4 older.
  explicit AppUpdatePluginTest(ReleaseVersion running = version("5", "0.2.0"))
      : plugin(messenger, std::move(running), std::make_unique<FakePrompts>(prompts),
               [this](const QUrl& url) -> QCoro::Task<bool> {
                 // The opener records the address in place of starting a browser. It has no
                 // suspension point, which is why tests can look at `opened` directly after
                 // accepting an offer.
                 opened.push_back(url);
                 co_return openerAnswers;
               }) {
    // Collects what the plug-in sends to App and acknowledges it, so that a test can also prove
    // that nothing was sent.
    events.setMethodCallHandler([this](const MethodCall& call, channels::MethodResult result) {
      hostEvents.push_back(call);
      result.success();
    });
  }

  // Turns the asynchronous call into a blocking one by running the event loop until the reply
  // arrives. A reply means that the method was taken, not that a check it started has finished.
  MethodReply call(const std::string& method, ChannelValue arguments = {}) {
    std::optional<MethodReply> answer;
    events.invokeMethod(method, std::move(arguments),
                        [&](const MethodReply& reply) { answer = reply; });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    // If no reply came in time, the wait has already recorded a failure; the "no handler" reply
    // lets the caller's comparison fail normally instead of reading an empty optional.
    return answer.value_or(MethodReply::noHandler());
  }

  // Sends the full set of keys that App sends, with just the feed varying. The plug-in takes its
  // feed from "macFeedUrl"; the other addresses are filled in to show that they don't get in the
  // way.
  MethodReply init(const QString& feed) {
    return call("init", ChannelMap{{"versionQueryUrl", "https://h.example.cn/api/app_version/"},
                                   {"iosAppStoreAppId", "1"},
                                   {"macFeedUrl", feed},
                                   {"winFeedUrl", "https://h.example.cn/appcast-win.xml"}});
  }

  // Runs an interactive check to its end and answers what the prompts showed.
  std::vector<std::string> interactiveCheck() {
    // The log is cleared first, so the result belongs to this check alone even when a test runs
    // several in a row.
    prompts.shown.clear();
    EXPECT_EQ(call("checkForUpdate", ChannelMap{{"isSilent", false}}), MethodReply::success(true));
    // The channel's answer arrives while the check may still be running, so the end is read from
    // the updater; before that the log could still be empty.
    EXPECT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
    return prompts.shown;
  }

  // Declared first because the channel and the plug-in are both attached to it, and it has to be
  // there before them and remain until they are gone.
  channels::ChannelMessenger messenger;
  // App's end, seen from the test: calls go to the plug-in, "onEvent" comes back here.
  channels::MethodChannel events{messenger, "app_update", channels::ChannelSide::app};
  std::vector<MethodCall> hostEvents;
  // Referred to by the prompts inside the plug-in, so it must stay declared before `plugin`.
  PromptLog prompts;
  std::vector<QUrl> opened;
  // Read each time a page is opened, so a test can change it between two acceptances of the same
  // offer.
  bool openerAnswers = true;
  // Keep this member last: it is then built after everything its callbacks touch and destroyed
  // before any of it.
  AppUpdatePlugin plugin;
};

struct InitRow {
  const char* name;
  ChannelValue arguments;
};

// The fixture is already a gtest Test, so the parameter comes in through WithParamInterface;
// TestWithParam would add a second Test base.
class MalformedInit : public AppUpdatePluginTest, public ::testing::WithParamInterface<InitRow> {};

// Sends the bad arguments twice, before and after a good "init". The first round shows that they
// start nothing, the second that they don't overwrite a feed that is already set.
TEST_P(MalformedInit, IsRefusedAndChangesNothing) {
  EXPECT_EQ(call("init", GetParam().arguments),
            MethodReply::error("PLUGIN_ERROR", "Invalid arguments for initialization"));
  EXPECT_FALSE(plugin.feedUrlString());
  EXPECT_FALSE(plugin.updater().isStarted());

  ASSERT_EQ(init("https://first.example.cn/appcast.xml"), MethodReply::success());
  EXPECT_EQ(call("init", GetParam().arguments).kind(), MethodReply::Kind::error);
  EXPECT_EQ(plugin.feedUrlString(), QStringLiteral("https://first.example.cn/appcast.xml"));
}

// The certificate rows carry a usable feed address, so the refusal can come from the certificates
// alone: a wrong optional value rejects the whole call and isn't ignored. In the same way one
// integer key spoils a map that does have "macFeedUrl".
INSTANTIATE_TEST_SUITE_P(
    Rows, MalformedInit,
    ::testing::Values(InitRow{"noArguments", ChannelValue()}, InitRow{"emptyMap", ChannelMap{}},
                      InitRow{"numberFeed", ChannelMap{{"macFeedUrl", 5}}},
                      InitRow{"otherKeysOnly", ChannelMap{{"versionQueryUrl", "a"},
                                                          {"iosAppStoreAppId", "1"},
                                                          {"winFeedUrl", "b"}}},
                      InitRow{"notAMap", ChannelValue("https://h.example.cn/appcast.xml")},
                      InitRow{"integerKeys", ChannelMap{{1, "x"}, {"macFeedUrl", "y"}}},
                      InitRow{"certificatesNotAList",
                              ChannelMap{{"macFeedUrl", "https://h.example.cn/appcast.xml"},
                                         {"trustedCertificates", "PEM"}}},
                      InitRow{"certificatesOfAnotherKind",
                              ChannelMap{{"macFeedUrl", "https://h.example.cn/appcast.xml"},
                                         {"trustedCertificates", ChannelValue::List{1}}}}),
    [](const auto& row) { return std::string(row.param.name); });

// The leading space survives, which shows that the text is stored as it was sent and not
// normalised. A second "init" isn't an error; it replaces the feed.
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
  // Whether the pupil must see the outcome; a quiet check leaves the log empty.
  bool interactive;
};

class CheckArguments : public AppUpdatePluginTest,
                       public ::testing::WithParamInterface<CheckRow> {};

// Before any "init" there is no feed: an interactive check says so, a background one is quiet.
TEST_P(CheckArguments, OnlyBooleanTrueIsSilentAndTheAnswerIsAlwaysTrue) {
  EXPECT_EQ(call("checkForUpdate", GetParam().arguments), MethodReply::success(true));
  ASSERT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
  // Lets anything still queued arrive before the logs are read; otherwise an empty log could
  // merely mean that the test looked too early.
  drainEvents();
  if (GetParam().interactive) {
    EXPECT_EQ(prompts.shown, (std::vector<std::string>{"failed: 尚未设置更新地址"}));
  } else {
    EXPECT_TRUE(prompts.shown.empty());
  }
  // Without a feed, the silent check doesn't report its failure to App either.
  EXPECT_TRUE(hostEvents.empty());
}

// Anything except the boolean true falls back to an interactive check, including the text "true"
// and the integer 1, so a malformed request leads to a visible answer and not to silence.
INSTANTIATE_TEST_SUITE_P(
    Rows, CheckArguments,
    ::testing::Values(CheckRow{"silentTrue", ChannelMap{{"isSilent", true}}, false},
                      CheckRow{"silentFalse", ChannelMap{{"isSilent", false}}, true},
                      CheckRow{"emptyMap", ChannelMap{}, true},
                      CheckRow{"noArguments", ChannelValue(), true},
                      CheckRow{"textTrue", ChannelMap{{"isSilent", "true"}}, true},
                      CheckRow{"integerOne", ChannelMap{{"isSilent", 1}}, true}),
    [](const auto& row) { return std::string(row.param.name); });

// "onEvent" belongs to the same channel but runs from the plug-in to App, so it isn't accepted in
// this direction. Method names are matched with their case, hence "Init" is unknown.
TEST_F(AppUpdatePluginTest, AnyOtherMethodIsNotImplemented) {
  EXPECT_TRUE(call("onEvent", ChannelMap{{"code", 1}}).isNotImplemented());
  EXPECT_TRUE(call("Init").isNotImplemented());
}

// --- checks against feeds served on this machine ----------------------------------------------

struct FeedRow {
  const char* name;
  // The complete HTTP response, status line and headers included, which lets rows vary the status
  // and the announced length as well as the body.
  QByteArray answer;
  std::vector<std::string> shown;  // each the beginning of what was shown
};

class ServedFeeds : public AppUpdatePluginTest, public ::testing::WithParamInterface<FeedRow> {};

// Takes a feed through the whole path: "init", the HTTP request, the parser, the choice and the
// prompt.
TEST_P(ServedFeeds, ShowWhatTheyHold) {
  CannedHttpServer server(GetParam().answer);
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  const std::vector<std::string> shown = interactiveCheck();
  ASSERT_EQ(shown.size(), GetParam().shown.size());
  // Comparing beginnings lets a row leave out the part of a failure text that depends on the
  // network library. A search with rfind from position 0 can match just at the start, so a result
  // of 0 means that the text begins with the expected words.
  for (std::size_t i = 0; i < shown.size(); ++i) {
    EXPECT_EQ(shown[i].rfind(GetParam().shown[i], 0), 0u) << shown[i];  // a prefix of it
  }
  // Exactly one request shows that a failed fetch isn't repeated and that an offer by itself
  // downloads nothing.
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_TRUE(server.requests()[0].startsWith("GET /appcast.xml HTTP/1.1"));
  EXPECT_TRUE(opened.empty());
}

QByteArray feedAnswer(const QByteArray& items) {
  return CannedHttpServer::answer(200, "application/rss+xml", feedWith(items));
}

// "older" shows 0.9.0, which looks newer than 0.2.0, yet its build 4 is below 5 and so nothing is
// offered. "hugeAnnounced" has a tiny body that would otherwise be reported as a format error; the
// size message proves that the announced length alone stops it. "hugeSent" goes past the limit
// with bytes that are really in the body.
INSTANTIATE_TEST_SUITE_P(
    Rows, ServedFeeds,
    ::testing::Values(
        FeedRow{
            "newer", feedAnswer(itemOf("6", "0.3.0", "https://d.example.cn/")), {"offer 0.3.0"}},
        FeedRow{"same", feedAnswer(itemOf("5", "0.2.0", "https://d.example.cn/")), {"upToDate"}},
        FeedRow{"older", feedAnswer(itemOf("4", "0.9.0", "https://d.example.cn/")), {"upToDate"}},
        FeedRow{"empty", feedAnswer({}), {"upToDate"}},
        FeedRow{
            "noBuildNumber", feedAnswer(itemOf("", "9.0", "https://d.example.cn/")), {"upToDate"}},
        FeedRow{"forAnotherSystem",
                feedAnswer(enclosureItem("9", "9.0", "windows", "https://d.example.cn/w")),
                {"upToDate"}},
        FeedRow{"deeplyNestedTitle", feedAnswer(deeplyNestedTitleItem(100'000)), {"upToDate"}},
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
    [](const auto& row) { return std::string(row.param.name); });

// Follows an offer through to the browser, first with an opener that succeeds and then with one
// that reports failure.
TEST_F(AppUpdatePluginTest, AcceptingAnOfferOpensTheDownloadPageOnly) {
  CannedHttpServer server(feedAnswer(itemOf("10", "1.0", "https://d.example.cn/get?v=1")));
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  ASSERT_EQ(interactiveCheck(), (std::vector<std::string>{"offer 1.0"}));
  prompts.accept();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl("https://d.example.cn/get?v=1")}));
  EXPECT_EQ(server.requests().size(), 1u);  // nothing is downloaded

  // The same stored callback is run again, now with a failing opener. The failure must reach the
  // pupil, with the address in the text so that it can be opened by hand.
  openerAnswers = false;
  prompts.shown.clear();
  prompts.accept();
  EXPECT_EQ(prompts.shown,
            (std::vector<std::string>{"failed: 无法打开下载页面：https://d.example.cn/get?v=1"}));
}

TEST_F(AppUpdatePluginTest, AnInsecureDownloadPageFromASecureFeedIsNeverOpened) {
  // The feed is plain http on this machine, so an http page is accepted here; the rule for an
  // https feed is checked through the updater's own address test below.
  CannedHttpServer server(feedAnswer(itemOf("10", "1.0", "ftp://d.example.cn/pkg")));
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  // The offer still appears, as the page's scheme isn't a reason to hide the release; the address
  // is judged when the offer is accepted.
  ASSERT_EQ(interactiveCheck(), (std::vector<std::string>{"offer 1.0"}));
  prompts.shown.clear();
  prompts.accept();
  // The refusal comes before the opener is called, so the ftp address isn't even recorded.
  EXPECT_TRUE(opened.empty());
  EXPECT_EQ(prompts.shown,
            (std::vector<std::string>{"failed: 下载地址不安全：ftp://d.example.cn/pkg"}));
}

// Plain http is accepted for the loopback names and addresses, with or without a port, since that
// traffic stays on the machine. Elsewhere https is required, and an address without a scheme or an
// empty one is refused.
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

// "init" succeeds here because the address is judged when a check runs. The expected text differs
// from the one for a failed fetch, so a mere failure to resolve the host wouldn't pass this test.
TEST_F(AppUpdatePluginTest, APlainHttpFeedElsewhereIsRefusedWithoutARequest) {
  ASSERT_EQ(init("http://h.example.invalid/appcast.xml"), MethodReply::success());
  EXPECT_EQ(
      interactiveCheck(),
      (std::vector<std::string>{"failed: 更新地址不安全：http://h.example.invalid/appcast.xml"}));
}

TEST_F(AppUpdatePluginTest, AnUnreachableOrSilentFeedFailsInBoundedTime) {
  quint16 closedPort = 0;
  {
    // Binding to port 0 lets the system pick a free port. The probe is closed at the end of this
    // block, which leaves a port number where nothing listens, so a connection to it is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  ASSERT_EQ(init(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(closedPort)),
            MethodReply::success());
  const auto unreachable = interactiveCheck();
  ASSERT_EQ(unreachable.size(), 1u);
  // What follows the colon is the network layer's own description, so just the beginning is
  // compared.
  EXPECT_EQ(unreachable[0].rfind("failed: 无法获取更新信息：", 0), 0u) << unreachable[0];

  QTcpServer mute;  // accepts and never answers
  ASSERT_TRUE(mute.listen(QHostAddress::LocalHost, 0));
  // The time allowed is cut to 300 ms so that the test needn't sit through the normal limit. It
  // must be set before the check that it is to bound.
  plugin.updater().setTransferTimeout(std::chrono::milliseconds(300));
  ASSERT_EQ(init(QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(mute.serverPort())),
            MethodReply::success());
  // Here the whole text is known, because a timeout gets its own wording and not the network
  // layer's.
  EXPECT_EQ(interactiveCheck(), (std::vector<std::string>{"failed: 无法获取更新信息：连接超时"}));
}

// Announces a large feed and sends it a byte at a time, never finishing in time.
class TricklingServer final : public QObject {
 public:
  TricklingServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The socket would otherwise belong to the QTcpServer; its timer in turn belongs to the
        // socket, so the dripping stops when the socket goes.
        socket->setParent(this);
        socket->write(
            "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n"
            "<rss>");
        // One byte every 20 ms would need about 2'000 seconds for the announced 100'000 bytes. A
        // limit on silence keeps being reset by these bytes, so just a deadline for the whole
        // fetch can end it.
        auto* drip = new QTimer(socket);
        connect(drip, &QTimer::timeout, socket, [socket] { socket->write(" "); });
        drip->start(20);
      }
    });
  }
  QString feed() const {
    return QStringLiteral("http://127.0.0.1:%1/appcast.xml").arg(server_.serverPort());
  }

 private:
  QTcpServer server_;
};

TEST_F(AppUpdatePluginTest, ATricklingFeedEndsAtTheDeadlineAndAPressMeanwhileIsAnswered) {
  TricklingServer server;
  // The overall deadline is separate from the transfer timeout of the silent-feed test, and it is
  // the one that has to act here.
  plugin.updater().setFetchDeadline(std::chrono::milliseconds(600));
  ASSERT_EQ(init(server.feed()), MethodReply::success());
  QElapsedTimer clock;
  clock.start();
  // The silent check runs; the pupil presses "检查更新" while it does.
  EXPECT_EQ(call("checkForUpdate", ChannelMap{{"isSilent", true}}), MethodReply::success(true));
  // Shows that the silent check was answered before it finished; without this the next call
  // wouldn't really come in the middle of one.
  EXPECT_TRUE(plugin.updater().isChecking());
  EXPECT_EQ(call("checkForUpdate", ChannelMap{{"isSilent", false}}), MethodReply::success(true));
  ASSERT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
  // A wide margin over the 600 ms deadline, so a slow machine passes while a fetch that runs on
  // for minutes doesn't.
  EXPECT_LT(clock.elapsed(), 5'000);
  // A silent check alone would have shown nothing. The press that came in meanwhile makes the
  // outcome visible, and just once.
  EXPECT_EQ(prompts.shown, (std::vector<std::string>{"failed: 无法获取更新信息：连接超时"}));
}

// A feed over TLS is read only when its certificate chains to the authorities App named at
// "init", as REST's and the socket's do.
TEST_F(AppUpdatePluginTest, AFeedOverTlsIsTrustedAsAppSays) {
  app::testing::ThrowawayCa ca;
  // The certificates are made afresh for the test, so without the tool there is nothing to test
  // with; skipping keeps that apart from a failure.
  if (!ca.create()) GTEST_SKIP() << "the openssl tool is not available";
  lesson::LessonService service;
  service.setConsole([](const QString&) {});
  lesson::ListenOptions options;
  // Port 0 lets the system choose, so parallel runs don't collide; the address is asked of the
  // service after it listens.
  options.port = 0;
  options.certificatePath = ca.path("server.pem");
  options.keyPath = ca.path("server.key");
  ASSERT_TRUE(service.listen(options));
  const QString feed = service.baseAddress() + "/appcast.xml";
  ASSERT_TRUE(feed.startsWith("https://"));

  // This "init" names no authorities. The throwaway one is unknown to the system, so the handshake
  // must fail and the feed stays unread.
  ASSERT_EQ(init(feed), MethodReply::success());
  const auto untrusted = interactiveCheck();
  ASSERT_EQ(untrusted.size(), 1u);
  EXPECT_EQ(untrusted[0].rfind("failed: 无法获取更新信息：", 0), 0u) << untrusted[0];

  // The authority's certificate is sent as bytes in a list, the form the plug-in demands; a bare
  // text is refused, as the malformed rows show.
  const ChannelValue::List pems{ChannelValue::fromBytes(ca.caPem())};
  // A repeated "init" also replaces the trust settings, so the same feed at the same address can
  // now be read.
  ASSERT_EQ(call("init", ChannelMap{{"versionQueryUrl", ""},
                                    {"iosAppStoreAppId", ""},
                                    {"macFeedUrl", feed},
                                    {"winFeedUrl", ""},
                                    {"trustedCertificates", pems}}),
            MethodReply::success());
  EXPECT_EQ(interactiveCheck(), (std::vector<std::string>{"upToDate"}));  // the feed was read
}

TEST_F(AppUpdatePluginTest, ChecksAskedForWhileOneRunsJoinIt) {
  CannedHttpServer server(feedAnswer(itemOf("6", "0.3.0", "https://d.example.cn/")));
  ASSERT_EQ(init(server.base() + "/appcast.xml"), MethodReply::success());
  // The silent check starts the request; the interactive one below must use that same request.
  call("checkForUpdate", ChannelMap{{"isSilent", true}});
  EXPECT_EQ(call("checkForUpdate", ChannelMap{{"isSilent", false}}), MethodReply::success(true));
  ASSERT_TRUE(waitUntil([&] { return !plugin.updater().isChecking(); }));
  // Gives a second request or a second prompt the chance to turn up before they are counted.
  drainEvents();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(prompts.shown, (std::vector<std::string>{"offer 0.3.0"}));  // shown, as asked
}

// --- end to end: the local lesson service's feed, App's client ---------------------------------

// The plug-in of this very build against the feed of a service asked to offer a newer release.
class LessonServiceFeed : public AppUpdatePluginTest {
 protected:
  // Runs as this build's own number and version in place of the fixture's build 5, so that "newer"
  // is measured against what the service derives from the same build.
  LessonServiceFeed() : AppUpdatePluginTest(version(build::kBuildNumber, build::kVersion)) {}

  void SetUp() override {
    service.setConsole([](const QString&) {});
    // Tests that need the default feed switch this off again after the service is listening, which
    // works because the feed follows the current state.
    service.state().offersNewerRelease = true;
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
  // The exact number changes with the build, so the test pins just the major version.
  EXPECT_EQ(shown[0].rfind("offer 0.", 0), 0u) << shown[0];
  prompts.accept();
  EXPECT_EQ(opened, (std::vector<QUrl>{QUrl(service.baseAddress() + "/download/")}));
}

// By default the feed's newest release for this system is this build's own, so a new pupil
// meets no update prompt; asked to, the service offers the release after it. Beside it, always:
// a newer release for another system and an older one.
TEST(LessonServiceFeedForThisBuild, HoldsThisBuildOrANewerReleaseAndAnOlderOne) {
  const ReleaseVersion running = version(build::kBuildNumber, build::kVersion);
  // A fixed platform keeps the choice independent of the machine's own kernel.
  const Platform linux{"linux", "6.1"};
  for (const bool offersNewer : {false, true}) {
    // Names the round in any failure message, as both go through the same assertions.
    SCOPED_TRACE(offersNewer ? "offering a newer release" : "by default");
    lesson::LessonService service;
    service.setConsole([](const QString&) {});
    service.state().offersNewerRelease = offersNewer;
    lesson::ListenOptions options;
    options.port = 0;
    ASSERT_TRUE(service.listen(options));
    // Handing the request straight to the service leaves the HTTP client out, so a failure here
    // points to the feed's content or its parsing.
    lesson::ServiceRequest request{"GET", "/appcast.xml", "/appcast.xml", {}, {}};
    const auto answer = service.dispatch(request);
    ASSERT_EQ(answer.status, 200);
    const auto items = readAppcast(answer.body);
    ASSERT_TRUE(items.isOk()) << items.error()->toString();
    ASSERT_EQ(items.value().size(), 3u);
    EXPECT_TRUE(appliesTo(items.value()[0], linux));
    if (offersNewer) {
      EXPECT_TRUE(items.value()[0].version.isNewerThan(running));
    } else {
      // Neither is newer than the other, which is how two versions of the same build compare.
      EXPECT_FALSE(items.value()[0].version.isNewerThan(running));
      EXPECT_FALSE(running.isNewerThan(items.value()[0].version));
    }
    EXPECT_FALSE(appliesTo(items.value()[1], linux));  // newer still, for another system
    EXPECT_TRUE(running.isNewerThan(items.value()[2].version));
    const auto newest = newestItem(items.value(), linux);
    ASSERT_TRUE(newest);
    // The item for another system has a higher build and must not win; the choice has to fall on
    // the first item.
    EXPECT_EQ(newest->version, items.value()[0].version);
  }
}

TEST_F(LessonServiceFeed, ByDefaultAnInteractiveCheckFindsThisBuildUpToDate) {
  service.state().offersNewerRelease = false;
  ASSERT_EQ(init(service.baseAddress() + "/appcast.xml"), MethodReply::success());
  EXPECT_EQ(interactiveCheck(), (std::vector<std::string>{"upToDate"}));
  EXPECT_TRUE(opened.empty());
}

TEST_F(LessonServiceFeed, ABackgroundCheckOnlyReportsThroughOnEvent) {
  // It registers on App's side of the same messenger, so "onEvent" now reaches this client and
  // `hostEvents` is no longer filled. The fixture's own channel can still be used to send "init".
  client::AppUpdateClient appClient(messenger);  // replaces the test's own App end
  std::vector<client::AppUpdateEvent> received;
  auto subscription = appClient.events().subscribe(
      [&](const client::AppUpdateEvent& event) { received.push_back(event); });
  ASSERT_EQ(init(service.baseAddress() + "/appcast.xml"), MethodReply::success());
  bool taken = false;
  // The pointers are passed as parameters because a coroutine copies its parameters into its
  // frame, while lambda captures stay in the lambda object.
  auto check = [](client::AppUpdateClient* c, bool* out) -> QCoro::Task<> {
    *out = (co_await c->checkForUpdate(true)).value();
  };
  check(&appClient, &taken);
  // The event is the last thing to arrive, so waiting for it also leaves time for the reply that
  // sets `taken`.
  ASSERT_TRUE(waitUntil([&] { return !received.empty(); }));
  EXPECT_TRUE(taken);
  EXPECT_EQ(received[0].code, client::AppUpdateEventCode::hasUpdate);
  EXPECT_TRUE(received[0].version.has_value());
  EXPECT_EQ(received[0].downloadUrl, service.baseAddress() + "/download/");
  // The service offers the build right after this one: if this build were 41, the event would have
  // to carry "42".
  EXPECT_EQ(received[0].buildNumber,
            QString::number(QString::fromUtf8(build::kBuildNumber).toLongLong() + 1));
  // The same newer release would have raised an offer in an interactive check; a silent one leaves
  // it to App to tell the pupil.
  EXPECT_TRUE(prompts.shown.empty());
  EXPECT_TRUE(opened.empty());
}

}  // namespace
}  // namespace solvane::app_update
