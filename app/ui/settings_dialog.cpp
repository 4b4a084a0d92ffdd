/*
 * Shows the settings as a fixed-size card with a navigator of its own, nested inside the app's.
 * The constructor first registers the routes, then builds the card and its navigator, and last
 * shows the home route. Pages inside move about with pushNamed on the nested navigator, while
 * closeSettings works on the root navigator and removes the whole dialog.
 */
#include "app/ui/settings_dialog.h"

#include "app/ui/app_router.h"
#include "app/ui/rounded_clip_effect.h"
#include "app/ui/ui_style.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QPainter>
#include <QVBoxLayout>

namespace solvane::app {
namespace {

// The white rounded card that holds the stack. Its pages fill it to the edges, so the corners
// are cut by a smooth clip of the whole card rather than by a (jagged) mask.
class SettingsPanel final : public QWidget {
 public:
  explicit SettingsPanel(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("settingsPanel"));
    setFixedSize(style::kSettingsPanelWidth, style::kSettingsPanelHeight);
    // The effect covers the card and its children; its radius has to equal the one painted below,
    // or the fill and the clip would show different corners.
    setGraphicsEffect(new RoundedClipEffect(style::kSettingsPanelRadius, this));
  }

 protected:
  void paintEvent(QPaintEvent* /*event*/) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kPanelColor);
    painter.drawRoundedRect(QRectF(rect()), style::kSettingsPanelRadius,
                            style::kSettingsPanelRadius);
  }
};

const QString kHomeRoute = QStringLiteral("/");

}  // namespace

SettingsDialog::SettingsDialog(PageContext context, const AppPages& pages, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("settingsDialog"));
  // Returns a function that makes a page definition on request. The context and factory are
  // captured by value because routes_ outlives the constructor's arguments.
  auto nested = [context](AppPages::Factory factory, bool home) {
    return [context, factory, home] {
      router::PageDefinition definition =
          home ? router::PageDefinition{} : AppRouter::defaultPage();
      // The home page is there as the panel opens, so it appears without a transition of its own.
      if (home) definition.transition = router::PageTransition::none;
      definition.build = [context, factory] { return buildPage(factory, context); };
      return definition;
    };
  };
  routes_.add(kHomeRoute, nested(pages.settingsHome, true))
      .add(QStringLiteral("settingsAbout"), nested(pages.settingsAbout, false))
      .add(QStringLiteral("settingsAccountDeletion"), nested(pages.settingsAccountDeletion, false))
      .add(QStringLiteral("settingsDiagnostic"), nested(pages.settingsDiagnostic, false));

  panel_ = new SettingsPanel(this);
  navigator_ = new router::Navigator(panel_);
  navigator_->setObjectName(QStringLiteral("settingsNavigator"));
  auto* panelLayout = new QVBoxLayout(panel_);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  panelLayout->addWidget(navigator_);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(panel_, 0, Qt::AlignCenter);

  // Comes last because it needs the navigator and the routes; the result is unwrapped unchecked
  // since "/" was added above.
  navigator_->resetTo(routes_.lookup(kHomeRoute).value());
}

Result<void> SettingsDialog::pushNamed(const QString& name) {
  Result<router::PageDefinition> definition = routes_.lookup(name);
  if (definition.isError()) {
    // Logged here as well as returned, so a failed push leaves a trace even if the caller drops
    // the result.
    logging::appLogger().error("Cannot open a settings page", definition.error());
    return Result<void>::error(definition.error());
  }
  navigator_->push(std::move(definition).value());
  return Result<void>::ok();
}

void SettingsDialog::closeSettings(const QWidget* from) {
  SettingsDialog* dialog = of(from);
  if (!dialog) return;
  // The root navigator is needed because the one inside the panel holds only the settings pages;
  // the route to pop is the dialog itself.
  router::Navigator* root = router::Navigator::rootOf(dialog);
  // If there is no root, nothing can be popped or the pop is refused, control falls through to the
  // router.
  if (root && root->canPop() && root->popRoute(dialog)) return;
  // Nothing lies under the panel: leave for the app's first page instead of staying stuck.
  if (router::Router* router = router::Router::of(dialog)) {
    router->go(router->config().initialLocation);
  }
}

SettingsDialog* SettingsDialog::of(const QWidget* widget) {
  // The search starts at the widget itself, so a dialog finds itself, and a null widget gives
  // null. The const_cast is there because callers get a dialog they can change.
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    if (auto* dialog = qobject_cast<SettingsDialog*>(const_cast<QWidget*>(w))) return dialog;
  }
  return nullptr;
}

}  // namespace solvane::app
