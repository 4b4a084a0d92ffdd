/*
 * Checks how the app's configuration comes from text settings: which base addresses are accepted,
 * how the other addresses are derived from the base, and when the environment may replace it.
 * configFor() serves the tests that expect a valid configuration; the refusal tests call
 * fromSettings() or chooseApiBase() themselves and look for an error.
 */
#include "app/config/app_config.h"

#include <gtest/gtest.h>

namespace solvane::app {
namespace {

// Only the base varies. The other settings are fixed values that the first test partly reads back.
AppConfig configFor(const QString& base) {
  auto result = AppConfig::fromSettings(
      {base, "beian.example.cn", "licence.example.cn", "A-1", "B-2", "1234567890"});
  EXPECT_TRUE(result.isOk()) << base.toStdString();
  return std::move(result).value();
}

TEST(AppConfig, DerivedAddressesReplaceOnlyTheirComponent) {
  const AppConfig config = configFor("https://lesson.example.cn:8443");
  struct Row {
    const char* name;
    QUrl actual;
    const char* expected;
  };
  // The host and the port 8443 must survive in each row. The socket base changes the scheme alone,
  // https to wss, and restUrl() joins its two parts: "/api" and "/auth/login/" give
  // "/api/auth/login/".
  const std::vector<Row> rows = {
      {"socketBase", config.socketBase(), "wss://lesson.example.cn:8443"},
      {"rest", config.restUrl("/api", "/auth/login/"),
       "https://lesson.example.cn:8443/api/auth/login/"},
      {"macFeed", config.macFeedUrl(), "https://lesson.example.cn:8443/appcast.xml"},
      {"winFeed", config.winFeedUrl(), "https://lesson.example.cn:8443/appcast-win.xml"},
      {"versionQuery", config.versionQueryUrl(), "https://lesson.example.cn:8443/api/app_version/"},
      {"privacy", config.privacyUrl(), "https://lesson.example.cn:8443/privacy/"},
      {"terms", config.termsUrl(), "https://lesson.example.cn:8443/terms/"},
      {"weChat", QUrl(config.weChatRedirectUrl()), "https://lesson.example.cn:8443/app/wechat/"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(row.actual.toString().toStdString(), row.expected) << row.name;
    EXPECT_FALSE(row.actual.hasQuery()) << row.name;
    EXPECT_FALSE(row.actual.hasFragment()) << row.name;
  }
  EXPECT_EQ(config.socketBase().path(), "");
  EXPECT_EQ(config.origin(), "https://lesson.example.cn:8443");
  EXPECT_EQ(config.appFilingSiteUrl().toString(), "https://beian.example.cn/");
  EXPECT_EQ(config.licenceNumber(), "B-2");
  EXPECT_EQ(config.iosAppStoreAppId(), "1234567890");
}

TEST(AppConfig, TrailingSlashIsDroppedAndLoopbackHttpGivesWs) {
  EXPECT_EQ(configFor("https://h.example.cn/").origin(), "https://h.example.cn");
  EXPECT_EQ(configFor("http://127.0.0.1:8765").socketBase().toString(), "ws://127.0.0.1:8765");
  EXPECT_EQ(configFor("http://localhost:1").socketBase().scheme(), "ws");
}

// The rows break one rule each: no scheme, a foreign scheme, a path, a query, a fragment, plain
// http to another machine, a user name, and no text at all.
TEST(AppConfig, MalformedBasesAreRefused) {
  for (const char* base : {"lesson.example.cn", "ftp://h.example.cn", "https://h.example.cn/api",
                           "https://h.example.cn?x=1", "https://h.example.cn#top",
                           "http://lesson.example.cn", "https://user@h.example.cn", ""}) {
    EXPECT_TRUE(AppConfig::fromSettings({base, "a", "b", "c", "d", "1"}).isError()) << base;
  }
}

TEST(AppConfig, AnAppStoreIdentifierOtherThanDigitsIsRefused) {
  // The last identifier is written in full-width digits. QChar::isDigit() would accept them, so
  // the check has to be for ASCII digits.
  for (const char* id : {"", "id123", "12 34", "１２３"}) {
    EXPECT_TRUE(AppConfig::fromSettings({"https://h.example.cn", "a", "b", "c", "d", id}).isError())
        << id;
  }
}

// An empty override keeps the built address, and a loopback one replaces it. Anything else is an
// error, not a silent return to the built address.
TEST(AppConfig, TheEnvironmentMayNameOnlyALessonServiceOnThisMachine) {
  const QString built = QStringLiteral("https://lesson.example.cn");
  EXPECT_EQ(AppConfig::chooseApiBase(built, QString()).value(), built);
  for (const char* local :
       {"http://127.0.0.1:9", "https://localhost:8443", "http://[::1]:8765", "http://127.0.0.2"}) {
    EXPECT_EQ(AppConfig::chooseApiBase(built, QString::fromLatin1(local)).value(), local);
  }
  // Two of these hosts merely begin with a local name, so comparing prefixes would let them in.
  // The last is an IPv4 address of another machine in IPv6 form.
  for (const char* elsewhere :
       {"https://lesson.example.cn", "http://10.0.0.1:8765", "http://127.0.0.1.example.cn",
        "https://localhost.example.cn", "127.0.0.1:8765", "http://[::ffff:10.0.0.1]"}) {
    EXPECT_TRUE(AppConfig::chooseApiBase(built, QString::fromLatin1(elsewhere)).isError())
        << elsewhere;
  }
}

TEST(AppConfig, BuildConfigurationIsValidAndStable) {
  const AppConfig& first = AppConfig::instance();
  EXPECT_EQ(&first, &AppConfig::instance());
  EXPECT_FALSE(first.apiBase().host().isEmpty());
}

}  // namespace
}  // namespace solvane::app
