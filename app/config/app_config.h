#pragma once

#include "toolkit/core/result.h"

#include <QString>
#include <QUrl>

namespace solvane::app {

// The service base address and every address derived from it, plus the About page's filing
// details and the application-store identifier. Each derived address replaces exactly one component
// of the base (its path, or its scheme for the socket) and has no query and no fragment.
class AppConfig final {
 public:
  struct Settings {
    QString apiBase;
    QString appFilingSiteHost;
    QString licenceSiteHost;
    QString appFilingNumber;
    QString licenceNumber;
    QString appStoreAppId;  // decimal digits
  };

  // Checks a base address: http or https, a host, no user info, no path beyond "/", no query,
  // no fragment. Plain http is accepted only for a loopback host (local development and tests).
  static Result<AppConfig> fromSettings(const Settings& settings);

  // The environment variable that points a run at a lesson service on this machine instead of
  // the build's base address: the local lesson service on a port of its own, for development
  // and the end-to-end test. It may name only a loopback host, so that nothing in a pupil's
  // environment can send the sign-in to another machine.
  static constexpr const char* kLocalApiBaseVariable = "SOLVANE_LOCAL_API_BASE";

  // The base address a run uses: the build's, or `localApiBase` when it is not empty; an error
  // when `localApiBase` names anything but a loopback host.
  static Result<QString> chooseApiBase(const QString& builtApiBase, const QString& localApiBase);

  // The configuration of this build (with the local base address from the environment, if
  // set), read once at the first call. A local base address that is not on this machine ends
  // the program with a message.
  static const AppConfig& instance();

  const QUrl& apiBase() const { return apiBase_; }
  QUrl socketBase() const;
  QUrl restUrl(const QString& pathPrefix, const QString& callPath) const;
  QUrl macFeedUrl() const { return withPath(QStringLiteral("/appcast.xml")); }
  QUrl winFeedUrl() const { return withPath(QStringLiteral("/appcast-win.xml")); }
  QUrl versionQueryUrl() const { return withPath(QStringLiteral("/api/app_version/")); }
  QUrl privacyUrl() const { return withPath(QStringLiteral("/privacy/")); }
  QUrl termsUrl() const { return withPath(QStringLiteral("/terms/")); }
  QString weChatRedirectUrl() const { return withPath(QStringLiteral("/app/wechat/")).toString(); }
  // The base address's own text form, sent as the socket's "origin" header.
  QString origin() const { return apiBase_.toString(); }

  const QUrl& appFilingSiteUrl() const { return appFilingSiteUrl_; }
  const QUrl& licenceSiteUrl() const { return licenceSiteUrl_; }
  const QString& appFilingNumber() const { return appFilingNumber_; }
  const QString& licenceNumber() const { return licenceNumber_; }
  // The product's identifier in the application store, sent to the update plug-in.
  const QString& iosAppStoreAppId() const { return appStoreAppId_; }

 private:
  AppConfig() = default;
  QUrl withPath(const QString& path) const;

  QUrl apiBase_;
  QUrl appFilingSiteUrl_;
  QUrl licenceSiteUrl_;
  QString appFilingNumber_;
  QString licenceNumber_;
  QString appStoreAppId_;
};

// Whether the login form's fields forbid text selection (a setting of the build).
bool strictCompliance();

}  // namespace solvane::app
