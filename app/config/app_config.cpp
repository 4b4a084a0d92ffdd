/*
 * Turns the build's settings, or a local address from the environment, into one checked
 * configuration and derives the service addresses from it. instance() first chooses the base
 * address, then has fromSettings() check it, and ends the process if either step fails. The
 * derived addresses copy the base and replace one component, so they rely on those checks having
 * left it without path, query or fragment.
 */
#include "app/config/app_config.h"

#include "solvane/build_settings.h"

#include <QHostAddress>
#include <QRegularExpression>

#include <cstdio>
#include <cstdlib>

namespace solvane::app {
namespace {

bool isLoopbackHost(const QString& host) {
  if (host == QLatin1String("localhost")) return true;
  QHostAddress address;
  return address.setAddress(host) && address.isLoopback();
}

AppErrorPtr configError(const QString& message) {
  return makeError("ConfigurationError", message.toStdString());
}

}  // namespace

Result<AppConfig> AppConfig::fromSettings(const Settings& settings) {
  const QUrl base(settings.apiBase, QUrl::StrictMode);
  // A relative text such as "api/v1" is a valid QUrl but has no host, so validity alone is not
  // enough.
  if (!base.isValid() || base.host().isEmpty()) {
    return Result<AppConfig>::error(configError("not an absolute address: " + settings.apiBase));
  }
  const QString scheme = base.scheme();
  if (scheme != QLatin1String("https") && scheme != QLatin1String("http")) {
    return Result<AppConfig>::error(configError("the scheme must be https: " + settings.apiBase));
  }
  if (scheme == QLatin1String("http") && !isLoopbackHost(base.host())) {
    return Result<AppConfig>::error(
        configError("plain http is allowed only on a loopback host: " + settings.apiBase));
  }
  if (!base.userInfo().isEmpty() || base.hasQuery() || base.hasFragment() ||
      (!base.path().isEmpty() && base.path() != QLatin1String("/"))) {
    return Result<AppConfig>::error(
        configError("the base address must have no path, query or fragment: " + settings.apiBase));
  }
  // The anchored pattern must match the whole text, so "12a" and an empty identifier are both
  // refused.
  static const QRegularExpression digits(QRegularExpression::anchoredPattern("[0-9]+"));
  if (!digits.match(settings.appStoreAppId).hasMatch()) {
    return Result<AppConfig>::error(configError(
        "the application-store identifier must be decimal digits: " + settings.appStoreAppId));
  }
  AppConfig config;
  config.apiBase_ = base.adjusted(QUrl::RemovePath);
  config.appFilingSiteUrl_.setScheme(QStringLiteral("https"));
  config.appFilingSiteUrl_.setHost(settings.appFilingSiteHost);
  config.appFilingSiteUrl_.setPath(QStringLiteral("/"));
  config.licenceSiteUrl_.setScheme(QStringLiteral("https"));
  config.licenceSiteUrl_.setHost(settings.licenceSiteHost);
  config.licenceSiteUrl_.setPath(QStringLiteral("/"));
  config.appFilingNumber_ = settings.appFilingNumber;
  config.licenceNumber_ = settings.licenceNumber;
  config.appStoreAppId_ = settings.appStoreAppId;
  return Result<AppConfig>::ok(std::move(config));
}

Result<QString> AppConfig::chooseApiBase(const QString& builtApiBase, const QString& localApiBase) {
  if (localApiBase.isEmpty()) return Result<QString>::ok(builtApiBase);
  const QUrl local(localApiBase, QUrl::StrictMode);
  if (!local.isValid() || !isLoopbackHost(local.host())) {
    return Result<QString>::error(configError(QStringLiteral("%1 may name only a lesson service "
                                                             "on this machine (a loopback host): ")
                                                  .arg(QLatin1String(kLocalApiBaseVariable)) +
                                              localApiBase));
  }
  return Result<QString>::ok(localApiBase);
}

const AppConfig& AppConfig::instance() {
  // A function-local static is initialised once, even when several threads make the first call
  // together; the others wait for it.
  static const AppConfig config = [] {
    const QString localApiBase = qEnvironmentVariable(kLocalApiBaseVariable);
    const auto apiBase = chooseApiBase(QString::fromUtf8(build::kApiBase), localApiBase);
    // An error from the choice is carried on as the result, so both kinds of failure reach the one
    // report below.
    auto result = apiBase
                      ? fromSettings({apiBase.value(), QString::fromUtf8(build::kAppFilingSiteHost),
                                      QString::fromUtf8(build::kLicenceSiteHost),
                                      QString::fromUtf8(build::kAppFilingNumber),
                                      QString::fromUtf8(build::kLicenceNumber),
                                      QString::fromUtf8(build::kAppStoreAppId)})
                      : Result<AppConfig>::error(apiBase.error());
    if (!result) {
      std::fprintf(stderr, "solvane: %s\n", result.error()->toString().c_str());
      // Flushed by hand because std::_Exit runs no destructors and need not flush streams.
      std::fflush(stderr);
      // A local address from the environment is read at start-up, before anything is shown
      // or saved: the run ends here. Otherwise the build is broken, as the configure step
      // checks the same rules.
      if (!localApiBase.isEmpty()) std::_Exit(2);
      std::abort();
    }
    return std::move(result).value();
  }();
  return config;
}

QUrl AppConfig::socketBase() const {
  QUrl url = apiBase_;
  url.setScheme(apiBase_.scheme() == QLatin1String("https") ? QStringLiteral("wss")
                                                            : QStringLiteral("ws"));
  return url;
}

QUrl AppConfig::restUrl(const QString& pathPrefix, const QString& callPath) const {
  // The parts are joined without a separator: "/api" and "/lessons" give "/api/lessons". The
  // result must begin with "/", since a QUrl with a host and a relative path is invalid.
  return withPath(pathPrefix + callPath);
}

QUrl AppConfig::withPath(const QString& path) const {
  QUrl url = apiBase_;
  url.setPath(path);
  return url;
}

bool strictCompliance() {
  static const bool value = build::kStrictCompliance;
  return value;
}

}  // namespace solvane::app
