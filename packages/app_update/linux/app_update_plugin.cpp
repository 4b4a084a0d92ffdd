/*
 * Answers App's calls on the "app_update" channel by driving an Updater. "init" decodes the feed
 * address and the certificates, stores the address in feedUrlString_ and starts the updater, which
 * is given a callback to that member rather than its value. "checkForUpdate" answers true whatever
 * the check goes on to find. A background check's outcome comes back through
 * reportBackgroundOutcome and leaves as an "onEvent" call.
 */
#include "packages/app_update/linux/app_update_plugin.h"

#include "packages/app_update/linux/update_prompts.h"
#include "solvane/version.h"
#include "toolkit/channels/channel_args.h"

namespace solvane::app_update {
namespace {

// Must equal the client's code text for pluginError exactly, or App reads the error as unknown.
constexpr const char* kPluginError = "PLUGIN_ERROR";
constexpr const char* kInvalidInitArguments = "Invalid arguments for initialization";

// The same key that AppUpdateConfig puts into its channel value.
constexpr const char* kTrustedCertificatesKey = "trustedCertificates";

// The running build: its build number compared, its version shown.
ReleaseVersion runningVersion() {
  const QString version = QString::fromUtf8(build::kVersion);
  // make refuses a build number that is blank or longer than ReleaseVersion::kMaxLength.
  if (auto full = ReleaseVersion::make(QString::fromUtf8(build::kBuildNumber), version)) {
    return *full;
  }
  // "0" is a build number make accepts, so the dereference holds; a feed's build 12 then counts as
  // newer.
  return *ReleaseVersion::make(QStringLiteral("0"), version);
}

// The PEM certificates under "trustedCertificates" (a list of byte strings or texts); none
// when the key is absent, an error when it holds anything else.
std::optional<std::optional<QList<QSslCertificate>>> trustedCertificatesOf(
    const channels::ChannelMap& args) {
  const channels::ChannelValue* value = channels::getValue(args, kTrustedCertificatesKey);
  // The outer optional tells good input from bad, the inner one a given list from an absent one.
  // The inner type is spelled out because a bare std::nullopt would mean bad input here.
  if (value == nullptr || value->isNull()) return std::optional<QList<QSslCertificate>>();
  const channels::ChannelValue::List* list = value->list();
  if (list == nullptr) return std::nullopt;
  QList<QSslCertificate> certificates;
  for (const channels::ChannelValue& entry : *list) {
    QByteArray pem;
    if (const auto* bytes = entry.bytes()) {
      pem = QByteArray(reinterpret_cast<const char*>(bytes->data()),
                       static_cast<qsizetype>(bytes->size()));
    } else if (const auto* text = entry.string()) {
      pem = QByteArray::fromStdString(*text);
    } else {
      return std::nullopt;
    }
    // One entry may hold several PEM blocks, and each certificate read from it joins the list.
    certificates += QSslCertificate::fromData(pem, QSsl::Pem);
  }
  return std::optional<QList<QSslCertificate>>(std::move(certificates));
}

}  // namespace

void AppUpdatePlugin::registerWith(channels::PluginRegistrar& registrar) {
  registerWith(registrar, std::make_unique<MessageBoxPrompts>());
}

void AppUpdatePlugin::registerWith(channels::PluginRegistrar& registrar,
                                   std::unique_ptr<UpdatePrompts> prompts) {
  if (!prompts) prompts = std::make_unique<MessageBoxPrompts>();
  registrar.keep(std::make_shared<AppUpdatePlugin>(registrar.messenger(), runningVersion(),
                                                   std::move(prompts), desktopUrlOpener()));
}

// The fields are built in the order feedUrlString_, updater_, channel_ and destroyed in reverse.
// The updater's address callback reads feedUrlString_ and the channel's handler uses updater_, so
// each must outlive the one that reaches into it; keep that order in the class.
AppUpdatePlugin::AppUpdatePlugin(channels::ChannelMessenger& messenger, ReleaseVersion running,
                                 std::unique_ptr<UpdatePrompts> prompts, Updater::UrlOpener openUrl)
    : updater_(
          std::move(running), [this] { return feedUrlString_; }, std::move(prompts),
          std::move(openUrl)),
      channel_(messenger, kChannelName, channels::ChannelSide::host) {
  // Set before the call handler, so that even a silent check asked for by the first call has
  // somewhere to report.
  updater_.setBackgroundReport(
      [this](const CheckOutcome& outcome) { reportBackgroundOutcome(outcome); });
  channel_.setMethodCallHandler(
      [this](const channels::MethodCall& call, const channels::MethodResult& result) {
        handle(call, result);
      });
}

AppUpdatePlugin::~AppUpdatePlugin() = default;

void AppUpdatePlugin::handle(const channels::MethodCall& call,
                             const channels::MethodResult& result) {
  if (call.method == "init") {
    initialize(call, result);
  } else if (call.method == "checkForUpdate") {
    checkForUpdate(call, result);
  } else {
    result.notImplemented();
  }
}

void AppUpdatePlugin::initialize(const channels::MethodCall& call,
                                 const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  const auto feed = args ? channels::getString(*args, "macFeedUrl") : std::nullopt;
  const auto trusted = args ? trustedCertificatesOf(*args) : std::nullopt;
  // Both values are decoded before anything is stored, so a bad "init" leaves an earlier address
  // and earlier certificates as they were. An absent certificate list passes this test; a
  // malformed one does not.
  if (!feed || !trusted) {
    result.error(kPluginError, kInvalidInitArguments);
    return;
  }
  // Address and certificates are in place before start(), so the updater begins with the new
  // values.
  feedUrlString_ = QString::fromStdString(*feed);
  // This tests the inner optional: without a list in the arguments, the updater's certificates are
  // left untouched.
  if (*trusted) updater_.setTrustedCertificates(**trusted);
  updater_.start();
  result.success();
}

void AppUpdatePlugin::checkForUpdate(const channels::MethodCall& call,
                                     const channels::MethodResult& result) {
  const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
  // No argument map, no "isSilent" or a false one all lead to the interactive check.
  const bool silent = args && channels::getBool(*args, "isSilent") == true;
  if (silent) {
    updater_.checkForUpdatesInBackground();
  } else {
    updater_.checkForUpdates();
  }
  result.success(true);
}

void AppUpdatePlugin::reportBackgroundOutcome(const CheckOutcome& outcome) {
  channels::ChannelMap event;
  switch (outcome.kind) {
    case CheckOutcome::Kind::failed: return;  // logged by the updater; App hears nothing
    case CheckOutcome::Kind::upToDate:
      event = {{"code", kEventNoUpdate}, {"version", nullptr}, {"buildNumber", nullptr}};
      break;
    case CheckOutcome::Kind::updateAvailable: {
      // The release is read without a test, so an outcome of this kind must carry one.
      const ReleaseVersion& version = outcome.release->version;
      const QUrl& page = outcome.release->downloadPage;
      event = {{"code", kEventHasUpdate},
               {"version", version.displayText()},
               {"buildNumber", version.buildNumber()}};
      // App shows the finding; it may open only a page the updater would open itself.
      if (Updater::isAllowedDownloadPage(page, updater_.lastFeed())) {
        // For any other page the key is left out rather than sent as null, and the event still
        // goes out with its version.
        event.set("downloadUrl", page.toString());
      }
      break;
    }
  }
  channel_.invokeMethod("onEvent", std::move(event));
}

}  // namespace solvane::app_update
