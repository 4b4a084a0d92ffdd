/*
 * Shows the login page and carries out what the user asks of it: signing in by phone or as a saved
 * user, sending a code, deleting a saved user and opening the legal texts. Widgets are built once
 * in the constructor, and refresh() then derives their visibility, texts and enabled state from
 * the view model, the countdown and the fields. Actions run as coroutines started from slots. The
 * page can go while one is suspended, so those that need the page or the model afterwards hold a
 * QPointer to the page or share the view model. Leaving the navigator's stack withdraws a sign-in
 * still under way.
 */
#include "app/login/login_page.h"

#include "app/account/api_failure.h"
#include "app/account/auth_repository.h"
#include "app/config/app_config.h"
#include "app/login/consent_row.h"
#include "app/login/huawei_login_service.h"
#include "app/login/login_texts.h"
#include "app/login/login_view_model.h"
#include "app/login/saved_user_login_view.h"
#include "app/ui/alert.h"
#include "app/ui/ui_style.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/registry/service_registry.h"
#include "toolkit/router/navigator.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace solvane::app {
namespace {

using logging::appLogger;

constexpr int kNavigationBarHeight = 44;
constexpr int kFieldHeight = 40;
constexpr int kButtonHeight = 44;
constexpr int kFormSpacing = 12;
constexpr int kSectionGap = 20;
constexpr int kFieldPixelSize = 15;
constexpr int kSendCodeWidth = 96;

// Serves as the text colour of disabled links and fields too, not just as the border.
const QColor kFieldBorder{209, 209, 214};
const QColor kDisabledFill{160, 200, 255};

// Keeps text selection, the context menu and copy and paste out of a field.
class SelectionBlocker final : public QObject {
 public:
  // The field is the parent and so owns the blocker, which lives exactly as long as the field it
  // watches.
  explicit SelectionBlocker(QLineEdit* field) : QObject(field) {
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setDragEnabled(false);
    field->installEventFilter(this);
    // Covers selections made by other means, such as dragging the mouse. deselect() emits
    // selectionChanged again, and the check for selected text ends that second round.
    connect(field, &QLineEdit::selectionChanged, field, [field] {
      if (field->hasSelectedText()) field->deselect();
    });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::KeyPress:
      case QEvent::ShortcutOverride: {
        auto* key = static_cast<QKeyEvent*>(event);
        // Accepting the ShortcutOverride makes Qt deliver the keys as an ordinary KeyPress instead
        // of firing a shortcut elsewhere. That KeyPress is then swallowed by returning true, so
        // the field does not act on it.
        if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Paste) || key->matches(QKeySequence::SelectAll)) {
          event->accept();
          return event->type() == QEvent::KeyPress;
        }
        break;
      }
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
        // The middle button pastes the primary selection.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) return true;
        break;
      case QEvent::MouseButtonDblClick: return true;  // would select a word
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }
};

QPushButton* plainButton(const QString& text, const QString& objectName, int pixelSize,
                         QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(objectName);
  button->setFlat(true);
  button->setCursor(Qt::PointingHandCursor);
  // Reached by Tab but not focused by a click, so pressing a link with the mouse leaves the focus
  // where it was.
  button->setFocusPolicy(Qt::TabFocus);
  button->setAutoDefault(true);  // Enter follows a focused link, as Space does
  QFont font = button->font();
  font.setPixelSize(pixelSize);
  button->setFont(font);
  button->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 2px 0; "
                                       "background: transparent; color: %1; }"
                                       "QPushButton:disabled { color: %2; }")
                            .arg(style::kActionColor.name(), kFieldBorder.name()));
  return button;
}

// The text shown for a failed request: the service's own text, else the network notice.
QString failureText(const AppErrorPtr& error) {
  // Only an ApiFailure carries a text meant for the user. Errors of other types, whatever their
  // cause, read as a network failure.
  if (const auto failure = std::dynamic_pointer_cast<const ApiFailure>(error)) {
    return failure->userMessage();
  }
  return login_text::networkFailed();
}

// Returns at once, without waiting for the alert to be closed, so callers can show a notice as
// their last step or carry on after it.
void showNotice(QWidget* page, const QString& title, std::optional<QString> message = {}) {
  AlertOptions options;
  options.message = std::move(message);
  // The lambda captures nothing and takes the alert's task as a parameter. Parameters are moved
  // into the coroutine frame, so the task lives until the alert is answered, whereas captures
  // would be lost with the temporary lambda.
  crash::spawn(
      [](QCoro::Task<std::optional<bool>> shown) -> QCoro::Task<> {
        co_await std::move(shown);
      }(showAlert(page, title, std::move(options))),
      "login notice");
}

}  // namespace

LoginPageOptions LoginPage::buildOptions() {
  LoginPageOptions options;
  options.strictCompliance = strictCompliance();
  return options;
}

// An opener given in the options is used for links; without one the desktop's opener is taken. The
// page starts without a parent and is tied to a navigator only later, in followNavigator().
LoginPage::LoginPage(ServiceRegistry& registry, LoginPageOptions options)
    : countdown_(std::move(options.clock)),
      openUrl_(options.openUrl ? std::move(options.openUrl) : desktopUrlOpener()) {
  setObjectName(QStringLiteral("loginPage"));
  setAutoFillBackground(true);
  QPalette colours = palette();
  colours.setColor(QPalette::Window, style::kPanelColor);
  setPalette(colours);

  HuaweiLoginService& huawei = registry.get<HuaweiLoginService>();
  AuthRepository& auth = registry.get<AuthRepository>();
  // Shared rather than owned outright: a coroutine waiting for a request keeps its own reference,
  // so the model outlives the page until that request has been dealt with.
  viewModel_ = std::make_shared<LoginViewModel>(auth, huawei);

  // The saved users and the phone form are kFormWidth wide; the consent row keeps its own
  // width (a little more), centred under them.
  auto* column = new QWidget;
  column->setObjectName(QStringLiteral("loginColumn"));
  auto* columnLayout = new QVBoxLayout(column);
  columnLayout->setContentsMargins(0, 0, 0, 0);
  columnLayout->setSpacing(kSectionGap);
  savedUsers_ = new SavedUserLoginView(column);
  usePhone_ = plainButton(login_text::usePhone(), QStringLiteral("usePhoneButton"),
                          style::kHintPixelSize, column);
  phoneForm_ = buildPhoneForm(options.strictCompliance);
  // buildPhoneForm() returns a widget without a parent, so it is handed to the column here.
  phoneForm_->setParent(column);
  phoneForm_->setFixedWidth(kFormWidth);
  consent_ = new ConsentRow(column);
  columnLayout->addWidget(savedUsers_, 0, Qt::AlignHCenter);
  columnLayout->addWidget(usePhone_, 0, Qt::AlignHCenter);
  columnLayout->addWidget(phoneForm_, 0, Qt::AlignHCenter);
  columnLayout->addWidget(consent_, 0, Qt::AlignHCenter);

  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("loginContent"));
  content->setAutoFillBackground(false);
  auto* contentLayout = new QVBoxLayout(content);
  // The stretches above and below keep the column in the middle while there is height to spare.
  // That depends on the scroll area resizing its content; when the window is too low, the content
  // scrolls instead.
  contentLayout->addStretch();
  contentLayout->addWidget(column, 0, Qt::AlignHCenter);
  contentLayout->addStretch();
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName(QStringLiteral("loginScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setWidget(content);
  // Neither the viewport nor the content paints a background, so the panel colour set on the page
  // shows through.
  scroll->viewport()->setAutoFillBackground(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(buildNavigationBar());
  layout->addWidget(scroll, 1);

  resendTicker_.setInterval(kResendTick);
  // The ticker only redraws the count; the countdown itself decides when the wait is over. The
  // refresh comes after the stop as well, because that last tick has to bring back the button's
  // normal text and enable it.
  connect(&resendTicker_, &QTimer::timeout, this, [this] {
    if (!countdown_.isRunning()) resendTicker_.stop();
    refresh();
  });
  connect(viewModel_.get(), &LoginViewModel::commandsChanged, this, &LoginPage::refresh);
  // The list is handed over before refresh(), which decides from the same model whether the list
  // or the phone form is shown.
  connect(viewModel_.get(), &LoginViewModel::savedUsersChanged, this, [this] {
    savedUsers_->setUsers(viewModel_->savedUsers());
    refresh();
  });
  // A slot cannot await, so the coroutine is spawned; the text names the task.
  connect(savedUsers_, &SavedUserLoginView::quickLoginRequested, this,
          [this](qint64 id) { crash::spawn(quickLogin(id), "quick login"); });
  connect(savedUsers_, &SavedUserLoginView::deleteRequested, this,
          [this](qint64 id) { crash::spawn(confirmDeleteSavedUser(id), "deleting a saved user"); });
  // The flag is not reset afterwards: once asked for, the phone form stays open beside the saved
  // users as long as the page lives.
  connect(usePhone_, &QPushButton::clicked, this, [this] {
    showPhoneForm_ = true;
    refresh();
  });
  connect(consent_, &ConsentRow::termsRequested, this, [this] {
    crash::spawn(openLink(AppConfig::instance().termsUrl()), "opening the agreement");
  });
  connect(consent_, &ConsentRow::privacyRequested, this, [this] {
    crash::spawn(openLink(AppConfig::instance().privacyUrl()), "opening the privacy policy");
  });

  // Has to wait until here, since refresh() touches the saved users, the form and the consent row
  // alike. The fields are connected to it earlier, but no text is set in them while the page is
  // being built.
  refresh();
  // Tab follows the form from top to bottom: the fields, then the button that sends them, then
  // the consent row (the fields were placed in the form after the button was made).
  setTabOrder(modeToggle_, phone_);
  setTabOrder(phone_, code_);
  setTabOrder(code_, sendCode_);
  setTabOrder(sendCode_, password_);
  setTabOrder(password_, login_);
  // Started last, when savedUsersChanged is already connected, so that the loaded list reaches the
  // page. Until then the page shows the phone form.
  crash::spawn(viewModel_->loadSavedUsers(), "loading saved users");
}

// Whatever takes the page down, a sign-in still under way must not outlive it.
LoginPage::~LoginPage() { viewModel_->withdrawSignIn(); }

// The navigator is looked up again each time the page gets a new parent, because there is none to
// find in the constructor.
bool LoginPage::event(QEvent* event) {
  if (event->type() == QEvent::ParentChange) followNavigator();
  return QWidget::event(event);
}

void LoginPage::followNavigator() {
  router::Navigator* navigator = router::Navigator::of(this);
  // A page that is outside a navigator for the moment keeps following the last one. Meeting the
  // same navigator again must not connect a second time, or every stack change would be handled
  // twice.
  if (!navigator || navigator == followedNavigator_) return;
  if (followedNavigator_) disconnect(followedNavigator_, nullptr, this, nullptr);
  followedNavigator_ = navigator;
  inNavigator_ = navigator->contains(this);
  // The page leaves the stack at once when popped (its widget goes only after the exit
  // transition): "取消", Escape on the barrier, a replaced or reset stack alike.
  connect(navigator, &router::Navigator::stackChanged, this, [this, navigator] {
    const bool inNavigator = navigator->contains(this);
    // Only the step from inside to outside counts. A stack change before the page is on the stack,
    // or a later one after it has left, withdraws nothing.
    if (inNavigator_ && !inNavigator) viewModel_->withdrawSignIn();
    inNavigator_ = inNavigator;
  });
}

QWidget* LoginPage::buildNavigationBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("loginNavigationBar"));
  bar->setFixedHeight(kNavigationBarHeight);
  auto* cancel =
      plainButton(login_text::cancel(), QStringLiteral("loginCancel"), style::kTitlePixelSize, bar);
  connect(cancel, &QPushButton::clicked, this, [this] { close(std::nullopt); });
  auto* title = new QLabel(login_text::title(), bar);
  title->setObjectName(QStringLiteral("loginTitle"));
  QFont font = title->font();
  font.setPixelSize(style::kTitlePixelSize);
  font.setBold(true);
  title->setFont(font);

  auto* layout = new QGridLayout(bar);
  layout->setContentsMargins(16, 0, 16, 0);
  layout->addWidget(cancel, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
  layout->addWidget(title, 0, 1, Qt::AlignCenter);
  // The outer columns share the spare width equally, which holds the title in the middle of the
  // bar although the third column is empty.
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(1, 0);
  layout->setColumnStretch(2, 1);
  return bar;
}

// Common to the three inputs. The field is made without a parent and is adopted when
// buildPhoneForm() adds it to the form's layout.
QLineEdit* LoginPage::buildField(const QString& objectName, const QString& placeholder,
                                 int maxLength, bool strictCompliance) {
  auto* field = new QLineEdit;
  field->setObjectName(objectName);
  field->setPlaceholderText(placeholder);
  field->setMaxLength(maxLength);
  field->setFixedHeight(kFieldHeight);
  QFont font = field->font();
  font.setPixelSize(kFieldPixelSize);
  field->setFont(font);
  field->setStyleSheet(QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 8px; "
                                      "padding: 0 10px; background: white; }"
                                      "QLineEdit:disabled { color: %1; }")
                           .arg(kFieldBorder.name()));
  if (strictCompliance) new SelectionBlocker(field);
  // textChanged also reports changes made by code, so clear() and setText() elsewhere on the page
  // bring the buttons up to date without a call of their own.
  connect(field, &QLineEdit::textChanged, this, &LoginPage::refresh);
  return field;
}

// Builds both the code and the password field; refresh() shows the one that fits the current mode.
QWidget* LoginPage::buildPhoneForm(bool strictCompliance) {
  auto* form = new QWidget;
  form->setObjectName(QStringLiteral("phoneForm"));
  modeToggle_ = plainButton(login_text::usePassword(), QStringLiteral("modeToggle"),
                            style::kHintPixelSize, form);
  connect(modeToggle_, &QPushButton::clicked, this, &LoginPage::flipPasswordMode);

  phone_ = buildField(QStringLiteral("phoneField"), login_text::phonePlaceholder(), kPhoneMaxLength,
                      strictCompliance);
  phone_->setClearButtonEnabled(true);
  phone_->setInputMethodHints(Qt::ImhDialableCharactersOnly);

  code_ = buildField(QStringLiteral("codeField"), login_text::codePlaceholder(), kCodeMaxLength,
                     strictCompliance);
  code_->setInputMethodHints(Qt::ImhDigitsOnly);
  // The button is a child of the code field, so it is hidden together with it in password mode and
  // disabled with it during a phone login.
  sendCode_ = plainButton(login_text::sendCode(), QStringLiteral("sendCodeButton"),
                          kFieldPixelSize - 1, code_);
  sendCode_->setFixedWidth(kSendCodeWidth);  // the same width at every count
  // Keeps typed digits clear of the button lying over the right end of the field; the margin has
  // to match the button's width.
  code_->setTextMargins(0, 0, kSendCodeWidth, 0);
  auto* codeLayout = new QHBoxLayout(code_);
  codeLayout->setContentsMargins(0, 0, 6, 0);
  codeLayout->addStretch();
  codeLayout->addWidget(sendCode_);
  connect(sendCode_, &QPushButton::clicked, this,
          [this] { crash::spawn(sendCode(), "sending an SMS code"); });

  password_ = buildField(QStringLiteral("passwordField"), login_text::passwordPlaceholder(),
                         kPasswordMaxLength, strictCompliance);
  password_->setEchoMode(QLineEdit::Password);
  password_->setClearButtonEnabled(true);
  password_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData |
                                 Qt::ImhNoPredictiveText);

  login_ = new QPushButton(login_text::login(), form);
  login_->setObjectName(QStringLiteral("loginButton"));
  login_->setFixedHeight(kButtonHeight);
  login_->setCursor(Qt::PointingHandCursor);
  QFont font = login_->font();
  font.setPixelSize(kFieldPixelSize + 1);
  login_->setFont(font);
  login_->setFocusPolicy(Qt::TabFocus);
  login_->setAutoDefault(true);  // Enter presses it when it has the focus, as Space does
  // The first arg() fills %1 and %2 together. Each later one fills the lowest number left, so the
  // ring's width has to come before its colour.
  login_->setStyleSheet(QStringLiteral("QPushButton { border: none; border-radius: 8px; "
                                       "background: %1; color: white; }"
                                       "QPushButton:focus { border: %3px solid %4; }"
                                       "QPushButton:disabled { background: %2; }")
                            .arg(style::kActionColor.name(), kDisabledFill.name())
                            .arg(style::kFocusRingWidth)
                            .arg(style::kFocusRingColor.name()));
  connect(login_, &QPushButton::clicked, this, [this] { crash::spawn(submitLogin(), "login"); });
  // Return in a field presses the login button when it can be pressed.
  for (QLineEdit* field : {phone_, code_, password_}) {
    connect(field, &QLineEdit::returnPressed, this, [this] {
      if (login_->isEnabled()) login_->click();
    });
  }

  auto* layout = new QVBoxLayout(form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(kFormSpacing);
  layout->addWidget(modeToggle_, 0, Qt::AlignRight);
  layout->addWidget(phone_);
  layout->addWidget(code_);
  layout->addWidget(password_);
  layout->addWidget(login_);
  return form;
}

bool LoginPage::agreementAccepted() const { return consent_->isChecked(); }

// Presses that no child accepts arrive here, so a click on an empty part of the page ends typing.
void LoginPage::mousePressEvent(QMouseEvent* event) {
  dropFocus();
  QWidget::mousePressEvent(event);
}

void LoginPage::dropFocus() {
  if (QWidget* focused = focusWidget()) focused->clearFocus();
}

// Only the field of the current mode is checked. With a valid phone number and "123456" as the
// code the form is valid in code mode, whatever the hidden password field holds.
bool LoginPage::isFormValid() const {
  if (!isPhoneValid(phone_->text())) return false;
  return passwordMode_ ? isPasswordValid(password_->text()) : isCodeValid(code_->text());
}

bool LoginPage::canSendCode() const {
  return isPhoneValid(phone_->text()) && !countdown_.isRunning();
}

// Means that the page is on the navigator's stack, not that it is visible. During the exit
// transition the widget still exists but this is already false, which is why the coroutines test
// it besides their QPointer.
bool LoginPage::isShown() const {
  const router::Navigator* navigator = router::Navigator::of(this);
  return navigator && navigator->contains(this);
}

// Without a result the route ends with an empty one, otherwise with the bool. The stackChanged
// handler and the destructor call withdrawSignIn() too, so it has to bear repeated calls, also
// after a sign-in that succeeded.
void LoginPage::close(std::optional<bool> result) {
  router::Navigator* navigator = router::Navigator::of(this);
  if (!navigator) return;
  // Withdrawn before whoever waits for the page hears that it closed without success.
  if (!result) viewModel_->withdrawSignIn();
  navigator->popRoute(this, result ? router::RouteResult(QVariant(*result)) : std::nullopt);
}

// The root navigator is looked up and the model's flag is read before close(), because popping
// takes the page off the stack and triggers the withdrawal. The notice hangs on the root, as the
// page is about to go.
void LoginPage::closeSignedIn() {
  // The notice goes over whatever the closing page uncovers.
  const QPointer<router::Navigator> root(router::Navigator::rootOf(this));
  const bool notKept = viewModel_->takeSignInNotKept();
  close(true);
  if (notKept && root) {
    showNotice(root, login_text::signInNotKeptTitle(), login_text::signInNotKeptMessage());
  }
}

// The one place where widget state is derived, so whoever changes passwordMode_, showPhoneForm_ or
// the countdown has to call it. It must not change a field's text, since textChanged would lead
// straight back here.
void LoginPage::refresh() {
  const LoginViewModel& model = *viewModel_;
  const bool busy = model.isBusy();
  const bool loginRunning = model.loginCommand.running();
  const bool hasSavedUsers = !model.savedUsers().empty();
  // Without saved users the form is shown whatever the flag says, as there is no other way to sign
  // in. With one saved user and the flag unset, the list and the link to the phone form appear,
  // and the form and consent row are hidden.
  const bool formShown = !hasSavedUsers || showPhoneForm_;

  savedUsers_->setVisible(hasSavedUsers);
  savedUsers_->setBusy(busy);
  usePhone_->setVisible(hasSavedUsers && !showPhoneForm_);
  phoneForm_->setVisible(formShown);
  consent_->setVisible(formShown);

  modeToggle_->setText(passwordMode_ ? login_text::useCode() : login_text::usePassword());
  code_->setVisible(!passwordMode_);
  password_->setVisible(passwordMode_);
  // Only a running phone login locks the fields. The busy state, by contrast, governs the login
  // button and the saved users.
  for (QLineEdit* field : {phone_, code_, password_}) field->setEnabled(!loginRunning);
  sendCode_->setText(countdown_.label());
  sendCode_->setEnabled(canSendCode() && !loginRunning);
  login_->setText(busy ? login_text::loggingIn() : login_text::login());
  login_->setEnabled(isFormValid() && !busy);
}

// The mode flips first, because clearing a field that holds text already causes a refresh. The
// explicit refresh() at the end is for the case where both fields were empty.
void LoginPage::flipPasswordMode() {
  passwordMode_ = !passwordMode_;
  code_->clear();
  password_->clear();
  refresh();
}

// refresh() disables the button for an invalid number or a running countdown; the checks here
// answer a request that arrives all the same.
QCoro::Task<> LoginPage::sendCode() {
  if (viewModel_->sendCodeCommand.running()) co_return;
  if (!isPhoneValid(phone_->text())) {
    showNotice(this, login_text::phoneInvalid());
    co_return;
  }
  if (countdown_.isRunning()) {
    showNotice(this, login_text::codeTooFrequent());
    co_return;
  }
  // The wait begins before the request is sent, so the button is locked at once. A failure clears
  // it again and the user may retry immediately; after a success it simply runs on.
  countdown_.start();
  resendTicker_.start();
  refresh();

  // After the await the page may be gone, and its members with it. Until self has been checked,
  // only these locals are used.
  const std::shared_ptr<LoginViewModel> model = viewModel_;
  const QPointer<LoginPage> self(this);
  co_await model->sendCodeCommand.execute(phone_->text().trimmed());
  const auto& result = model->sendCodeCommand.result();
  if (!result || result->isOk()) co_return;
  // Logged before the check for the page, so that a failure is recorded even when nobody is left
  // to see a notice.
  appLogger().error("发送验证码失败: " + result->error()->toString());
  if (!self) co_return;
  resendTicker_.stop();
  countdown_.clear();
  refresh();
  if (isShown()) showNotice(this, login_text::sendCodeFailed(), failureText(result->error()));
}

// Answers whether the login may go on, asking only when the box is not ticked yet. Agreeing ticks
// the box, so the next attempt does not ask again.
QCoro::Task<bool> LoginPage::ensureAgreement() {
  if (consent_->isChecked()) co_return true;
  AlertOptions options;
  options.linkedMessage = {
      {login_text::agreementLead(), std::nullopt},
      {login_text::agreementTerms(), QStringLiteral("terms")},
      {login_text::agreementAnd(), std::nullopt},
      {login_text::agreementPrivacy(), QStringLiteral("privacy")},
      {login_text::agreementTail(), std::nullopt},
  };
  options.cancelText = login_text::disagree();
  options.confirmText = login_text::agree();
  const QPointer<LoginPage> self(this);
  const std::optional<bool> answer =
      co_await showAlert(this, login_text::agreementTitle(), std::move(options));
  // Comes before consent_ is touched, since that widget goes with the page. The caller sees the
  // same false as for a refusal and stops in both cases.
  if (!self) co_return false;
  // An alert closed without an answer counts as disagreeing.
  consent_->setChecked(answer.value_or(false));
  co_return consent_->isChecked();
}

// Runs through the form check, the agreement and the request in that order, so nothing is sent
// before the user has agreed.
QCoro::Task<> LoginPage::submitLogin() {
  dropFocus();
  if (viewModel_->isBusy()) co_return;
  if (!isFormValid()) {
    showNotice(this, login_text::formIncomplete());
    co_return;
  }
  const QPointer<LoginPage> self(this);
  const bool agreed = co_await ensureAgreement();
  // Busy is asked a second time because another sign-in may have begun while the agreement alert
  // was open.
  if (!self || !agreed || viewModel_->isBusy()) co_return;

  const QString phone = phone_->text().trimmed();
  appLogger().debug("Attempting login with phone: " + phone.toStdString());
  // The texts are trimmed just as the form checks trim them, so what was checked is what is sent:
  // a password of eight characters with a space after it goes out as eight.
  LoginCredentials credentials =
      passwordMode_ ? LoginCredentials::password(phone, password_->text().trimmed())
                    : LoginCredentials::phone(phone, code_->text().trimmed());

  const std::shared_ptr<LoginViewModel> model = viewModel_;
  co_await model->loginCommand.execute(std::move(credentials));
  const auto& result = model->loginCommand.result();
  if (!result) co_return;
  if (result->isOk()) {
    // A success closes the page only while it is still on the stack.
    if (self && isShown()) closeSignedIn();
    co_return;
  }
  // The page went meanwhile and the pupil is signed out, as they chose.
  if (result->errorAs<SignInWithdrawnException>()) co_return;
  appLogger().error("登录失败: " + result->error()->toString());
  if (!self) co_return;
  if (isShown()) showNotice(this, login_text::loginFailed(), failureText(result->error()));
  // Clearing the code leaves the login button disabled in code mode until a new one is typed. The
  // phone number and the password stay for another try.
  code_->clear();
}

QCoro::Task<> LoginPage::quickLogin(qint64 userId) {
  dropFocus();
  if (viewModel_->isBusy()) co_return;
  // The pointer leads to the model's own entry and is used only before the await, as the saved
  // users may change meanwhile. Afterwards userId stands for the entry.
  const AuthUser* user = viewModel_->savedUser(userId);
  if (!user) co_return;
  if (user->token.isEmpty()) {
    // The keyring did not give the token back: nothing is sent with an empty token, and the
    // saved user stays for when the keyring answers again.
    appLogger().warning("The saved login of user " + std::to_string(userId) +
                        " cannot be read; asking for a phone login");
    if (user->phone) phone_->setText(user->phone->trimmed());
    showPhoneForm_ = true;
    // Needed besides the refresh that setText() may cause, because the flag was set after it and a
    // user without a phone number changes no text.
    refresh();
    showNotice(this, login_text::loginFailed(), login_text::savedLoginUnreadable());
    co_return;
  }

  const std::shared_ptr<LoginViewModel> model = viewModel_;
  const QPointer<LoginPage> self(this);
  co_await model->quickLoginCommand.execute(user->token);
  const auto& result = model->quickLoginCommand.result();
  if (!result) co_return;
  if (result->isOk()) {
    if (self && isShown()) closeSignedIn();
    co_return;
  }
  if (result->errorAs<SignInWithdrawnException>()) co_return;
  appLogger().error("快速登录失败: " + result->error()->toString());
  QString message = failureText(result->error());
  const auto failure = result->errorAs<ApiFailure>();
  // Only these two statuses remove the saved user. A 500 or a lost connection leaves the entry in
  // place for another try and shows the ordinary failure text.
  if (failure && (failure->status() == 401 || failure->status() == 403)) {
    // The service refused this token for good: the saved user goes, page or no page.
    model->removeSavedUser(userId);
    message = login_text::savedLoginExpired();
  }
  if (self && isShown()) showNotice(this, login_text::loginFailed(), message);
}

// The entry is looked up just for the name in the question; if it is already gone, nothing is
// asked.
QCoro::Task<> LoginPage::confirmDeleteSavedUser(qint64 userId) {
  const AuthUser* user = viewModel_->savedUser(userId);
  if (!user) co_return;
  AlertOptions options;
  options.message = login_text::deleteSavedUserMessage(user->name);
  options.cancelText = login_text::cancel();
  options.destructive = true;
  const std::shared_ptr<LoginViewModel> model = viewModel_;
  // The removal happens in the callback, not after the await, and captures the model and the id
  // instead of the page, so it does not depend on the page still being there.
  options.onConfirm = [model, userId] { model->removeSavedUser(userId); };
  co_await showAlert(this, login_text::deleteSavedUserTitle(), std::move(options));
}

// The address is taken by value, which keeps it in the coroutine frame: it is needed again for the
// notice after the await.
QCoro::Task<> LoginPage::openLink(QUrl address) {
  const QPointer<LoginPage> self(this);
  auto opening = openUrl_(address);
  const bool opened = co_await opening;
  // Nothing is said on success, nor when the page has been left before the opener answered.
  if (opened || !self || !isShown()) co_return;
  showNotice(this, login_text::cannotOpenLink(),
             login_text::cannotOpenLinkMessage(address.toString()));
}

}  // namespace solvane::app
