#pragma once

#include "app/login/login_form_rules.h"
#include "toolkit/core/url_opener.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QWidget>

#include <memory>
#include <optional>

class QLineEdit;
class QPushButton;

namespace solvane {
class ServiceRegistry;
}

namespace solvane::router {
class Navigator;
}

namespace solvane::app {

class ConsentRow;
class LoginViewModel;
class SavedUserLoginView;

struct LoginPageOptions {
  // The clock of the resend countdown.
  ResendCountdown::Clock clock = &std::chrono::steady_clock::now;
  // Turns text selection, the context menu and copy and paste off in the three fields.
  bool strictCompliance = false;
  // Opens the agreement and the privacy policy; none: the desktop's handler.
  UrlOpener openUrl;
};

// The "login" route: sign in by phone number with an SMS code or a password, or with one click
// on a saved user. Closes with true once signed in, and with nothing on "取消". Nothing of its
// state is kept: consent is asked again each time the page opens. A page that goes without
// closing with true ("取消", Escape, replaced, destroyed) withdraws its sign-in: one still under
// way then keeps nothing, so whoever opened the page can trust its result.
class LoginPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(LoginPage)

 public:
  static constexpr int kFormWidth = 300;
  static constexpr std::chrono::milliseconds kResendTick{500};
  static constexpr int kPhoneMaxLength = 11;
  static constexpr int kCodeMaxLength = 6;
  static constexpr int kPasswordMaxLength = 32;

  // Reads the account store and the Huawei sign-in client from `registry`.
  explicit LoginPage(ServiceRegistry& registry, LoginPageOptions options = {});
  ~LoginPage() override;

  // The options of the build (the strict-compliance setting among them).
  static LoginPageOptions buildOptions();

  const LoginViewModel& viewModel() const { return *viewModel_; }
  bool passwordMode() const { return passwordMode_; }
  bool agreementAccepted() const;
  const ResendCountdown& countdown() const { return countdown_; }
  bool isResendTickerActive() const { return resendTicker_.isActive(); }

 protected:
  // A click on the background takes the keyboard focus from the fields.
  void mousePressEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QWidget* buildNavigationBar();
  QWidget* buildPhoneForm(bool strictCompliance);
  QLineEdit* buildField(const QString& objectName, const QString& placeholder, int maxLength,
                        bool strictCompliance);

  void refresh();
  void dropFocus();
  void flipPasswordMode();
  bool isFormValid() const;
  bool canSendCode() const;
  bool isShown() const;
  void close(std::optional<bool> result);
  // Closes after a sign-in, then tells the pupil once if it cannot be kept for the next start.
  void closeSignedIn();
  // Watches the navigator the page lies in, to withdraw the sign-in once the page leaves it.
  void followNavigator();

  QCoro::Task<> sendCode();
  QCoro::Task<> submitLogin();
  QCoro::Task<bool> ensureAgreement();
  QCoro::Task<> quickLogin(qint64 userId);
  QCoro::Task<> confirmDeleteSavedUser(qint64 userId);
  QCoro::Task<> openLink(QUrl address);

  std::shared_ptr<LoginViewModel> viewModel_;
  ResendCountdown countdown_;
  UrlOpener openUrl_;
  QTimer resendTicker_;
  bool passwordMode_ = false;
  bool showPhoneForm_ = false;

  SavedUserLoginView* savedUsers_ = nullptr;
  QPushButton* usePhone_ = nullptr;
  QWidget* phoneForm_ = nullptr;
  QPushButton* modeToggle_ = nullptr;
  QLineEdit* phone_ = nullptr;
  QLineEdit* code_ = nullptr;
  QLineEdit* password_ = nullptr;
  QPushButton* sendCode_ = nullptr;
  QPushButton* login_ = nullptr;
  ConsentRow* consent_ = nullptr;
  QPointer<router::Navigator> followedNavigator_;
  bool inNavigator_ = false;
};

}  // namespace solvane::app
