/*
 * Assembles the classroom screen around one session: the whiteboard with its tools and scroll
 * slider, the header, the caption, and the push-to-talk bar that exists only while the session is
 * connected. State flows from the session's signals into refresh methods, which read the current
 * values and lay the page out again; input flows back through callbacks into the session, its
 * board or its voice interactor. One-off actions from the session become dialogs or a reload of
 * the page. Much of the work is asynchronous and can outlast the page, so those steps hold it
 * through a QPointer and check it after waiting.
 */
#include "app/classroom/screen/classroom_page.h"

#include "app/classroom/class_session_view_model.h"
#include "app/classroom/screen/caption_bubble.h"
#include "app/classroom/screen/classroom_dialogs.h"
#include "app/classroom/screen/classroom_formats.h"
#include "app/classroom/screen/classroom_header.h"
#include "app/classroom/screen/vertical_slider.h"
#include "app/classroom/screen/voice_input_bar.h"
#include "app/ui/alert.h"
#include "app/whiteboard/board_canvas.h"
#include "app/whiteboard/board_tool_actions.h"
#include "app/whiteboard/board_toolbar.h"
#include "toolkit/crash/guarded.h"
#include "toolkit/logging/app_logger.h"
#include "toolkit/router/navigator.h"
#include "toolkit/router/router.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <chrono>
#include <utility>

namespace solvane::app {
namespace {

constexpr int kEdge = 10;
// Also the left edge of the note, which thereby lines up with the push-to-talk button above it.
constexpr int kBarMargin = 40;
constexpr int kNoteBottom = 15;
constexpr int kHeaderGap = 8;

Spectrum spectrumOf(const std::optional<QByteArray>& frame) {
  if (!frame) return nullptr;
  // Copies the bytes into a shared, immutable vector, so the bar can keep a frame without
  // depending on the interactor's buffer. No frame gives a null pointer, while an empty frame
  // gives an empty vector.
  return std::make_shared<const std::vector<std::uint8_t>>(frame->begin(), frame->end());
}

// Keeps the keyboard with the push-to-talk button: the board and its tools never take it.
void neverTakeFocus(QWidget* widget) {
  widget->setFocusPolicy(Qt::NoFocus);
  // Covers only the children that exist now, at any depth; widgets added later keep their own
  // policy. Call it once the widget is fully built.
  for (QWidget* child : widget->findChildren<QWidget*>()) child->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

ClassRoomPage::ClassRoomPage(std::unique_ptr<ClassSessionViewModel> session,
                             ClassroomPageHooks hooks, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), hooks_(std::move(hooks)) {
  setObjectName(QStringLiteral("classroomPage"));
  // The refresh methods below end in layOut(), which uses the board widgets, header, caption and
  // note without null checks. All of these must exist before the first refresh.
  buildBoard();

  header_ = new QWidget(this);
  header_->setObjectName(QStringLiteral("classroomHeader"));
  auto* column = new QVBoxLayout(header_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(kHeaderGap);
  // Ties the header's size to its layout, so it grows and shrinks as chips come and go.
  column->setSizeConstraint(QLayout::SetFixedSize);

  caption_ = new CaptionBubble(this);
  caption_->installEventFilter(this);

  note_ = new QLabel(QStringLiteral("音频使用 AI 合成"), this);
  note_->setObjectName(QStringLiteral("synthesisNote"));
  note_->setAttribute(Qt::WA_TransparentForMouseEvents);
  QFont small = note_->font();
  small.setPixelSize(12);
  note_->setFont(small);
  note_->setStyleSheet(QStringLiteral("color: #8E8E93;"));
  note_->adjustSize();

  // A page that closes over the classroom (the settings) leaves the focus with the frame that
  // holds this page; the keyboard belongs to push-to-talk, so it moves on to the button. The
  // move waits for the event loop: the focus also changes while widgets are being destroyed.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // Only focus landing on the page itself or on a widget that contains it is redirected. Focus
    // on a child, or in a dialog elsewhere, is left alone.
    if (!now || (now != this && !now->isAncestorOf(this))) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
          // Asked again, because the focus may have moved on before this queued call runs. With
          // the page as context object, the call is dropped if the page is destroyed first.
          QWidget* focused = QApplication::focusWidget();
          if (voiceBar_ && focused && (focused == this || focused->isAncestorOf(this))) {
            voiceBar_->button()->setFocus(Qt::OtherFocusReason);
          }
        },
        Qt::QueuedConnection);
  });

  ClassSessionViewModel& vm = *session_;
  connect(&vm, &ClassSessionViewModel::uiStateChanged, this, &ClassRoomPage::refreshUserArea);
  connect(&vm, &ClassSessionViewModel::subjectChanged, this, &ClassRoomPage::refreshSubject);
  connect(&vm, &ClassSessionViewModel::remainingLessonTimeChanged, this,
          &ClassRoomPage::refreshSubject);
  connect(&vm, &ClassSessionViewModel::connectedChanged, this, &ClassRoomPage::refreshVoiceBar);
  connect(&vm, &ClassSessionViewModel::statusTextChanged, this,
          [this] { caption_->setText(session_->statusText()); });

  VoiceInteractor& voice = vm.voice();
  connect(&voice, &VoiceInteractor::stateChanged, this, [this](VoiceInteractorState state) {
    if (voiceBar_) voiceBar_->setVoiceState(state);
    Q_EMIT quietChanged();
  });
  connect(&voice, &VoiceInteractor::boundKeyIdChanged, this, [this] {
    if (!voiceBar_) return;
    const auto key = session_->voice().boundKeyId();
    voiceBar_->setBoundKey(key);
  });
  connect(&voice, &VoiceInteractor::countdownTextChanged, this, [this] {
    if (voiceBar_) voiceBar_->setCountdownText(session_->voice().countdownText());
  });
  connect(&voice, &VoiceInteractor::spectrumChanged, this, [this] {
    if (voiceBar_) voiceBar_->setSpectrum(spectrumOf(session_->voice().spectrum()));
  });

  // Subscribed before initialize() starts, so that actions raised during start-up already find
  // their handler.
  actions_ = vm.uiActions().subscribe([this](const UIAction& action) { handleUIAction(action); });

  // The signals report only later changes, so the starting state is fetched once by hand.
  refreshUserArea();
  refreshSubject();
  refreshVoiceBar();
  caption_->setText(vm.statusText());
  // Kept last: a QCoro task runs at once up to its first suspension, so signals can fire before
  // this call returns.
  crash::spawn(initialize(), "classroom start-up");
}

ClassRoomPage::~ClassRoomPage() {
  logging::appLogger().debug("classroom page disposed");
  // Cancelled first, so that nothing raised during the teardown opens a dialog on a dying page.
  actions_.cancel();
  // The bar goes first: a press it still holds ends while the session can take it. The board's
  // widgets go before the session that owns the board.
  takeDownVoiceBar();
  // Left to QWidget, the children would be deleted only after the members, session_ among them,
  // and would then refer to a board that is gone. Hence the explicit deletes before dispose().
  delete toolbar_;
  delete canvas_;
  delete slider_;
  delete toolActions_;
  session_->dispose();
}

void ClassRoomPage::buildBoard() {
  whiteboard::WhiteboardController& board = session_->board();
  canvas_ = new whiteboard::BoardCanvas(board, this);
  toolActions_ = new whiteboard::BoardToolActions(
      board, this, std::make_unique<whiteboard::FileDialogImagePicker>(this));
  toolActions_->setParent(this);
  toolbar_ = new whiteboard::BoardToolbar(
      board,
      [actions = QPointer(toolActions_)](whiteboard::BoardTool tool) {
        if (actions) actions->onBoardToolSelected(tool);
      },
      this);
  slider_ = new VerticalSlider([&board](qreal value) { board.setScroll(value); }, this);
  slider_->setValue(board.scroll());
  // The page does not unregister this listener, so the board may still call it after the slider
  // has been deleted. The QPointer is null by then and the call does nothing.
  board.addListener([slider = QPointer(slider_), &board] {
    if (slider) slider->setValue(board.scroll());
  });
  neverTakeFocus(canvas_);
  neverTakeFocus(toolbar_);
}

QCoro::Task<> ClassRoomPage::initialize() {
  // The page can be destroyed while the session initializes. After the wait, self is checked
  // before a member is touched.
  QPointer<ClassRoomPage> self(this);
  bool ok = true;
  try {
    co_await session_->initialize();
  } catch (...) {
    // A failure is reported here and goes no further; the page stays up, but the update start-up
    // is skipped.
    ok = false;
    crash::reportEscapedException(std::current_exception(), "classroom initialize");
  }
  if (!self || !ok) co_return;
  // After the next frame: the classroom shows before the update client starts.
  QTimer::singleShot(0, this, [this] {
    if (hooks_.runUpdateStartup) {
      crash::runGuarded(hooks_.runUpdateStartup, "update start-up");
    }
  });
}

void ClassRoomPage::refreshUserArea() {
  delete userArea_;
  userArea_ = nullptr;
  const ClassroomUiState& state = session_->uiState();
  if (state.initializing) {
    // While the session initializes, an empty placeholder stands in, so neither the chip nor the
    // sign-in button shows before it is known which one applies.
    userArea_ = new QWidget(header_);
    userArea_->setFixedSize(0, 0);
  } else if (state.user) {
    userArea_ = new UserChip(
        *state.user, [this] { openSettings(); }, header_);
  } else {
    userArea_ = new SignInButton([this] { openLogin(); }, header_);
  }
  // Index 0 keeps the user area above the subject chip, which is appended at the end.
  static_cast<QVBoxLayout*>(header_->layout())->insertWidget(0, userArea_, 0, Qt::AlignLeft);
  layOut();
}

void ClassRoomPage::refreshSubject() {
  const auto& subject = session_->subject();
  // Also runs at every change of the remaining time, so a chip whose label still matches is kept
  // and gets only a new text. It is rebuilt when the subject changes and removed when there is
  // none.
  if (!subject) {
    delete subjectChip_;
    subjectChip_ = nullptr;
  } else if (!subjectChip_ || subjectChip_->subjectText() != subjectLabel(*subject)) {
    delete subjectChip_;
    subjectChip_ = new SubjectChip(*subject, header_);
    header_->layout()->addWidget(subjectChip_);
  }
  if (subjectChip_) subjectChip_->setRemaining(session_->remainingLessonTime());
  layOut();
}

void ClassRoomPage::refreshVoiceBar() {
  const bool wanted = session_->connected();
  // Acts only on a real change; a repeated "connected" must not replace the bar, since that would
  // end a press in progress.
  if (wanted == static_cast<bool>(voiceBar_)) return;
  if (!wanted) {
    takeDownVoiceBar();
    return;
  }
  VoiceInteractor& voice = session_->voice();
  QPointer<VoiceInteractor> interactor(&voice);
  voiceBar_ =
      new VoiceInputBar({.pressStart =
                             [interactor] {
                               if (interactor)
                                 crash::spawn(interactor->startTalk(), "push-to-talk start");
                             },
                         .pressEnd =
                             [interactor] {
                               if (interactor)
                                 crash::spawn(interactor->endTalk(), "push-to-talk end");
                             },
                         .droppedWhileHeld =
                             [interactor] {
                               if (!interactor) return;
                               // A press cut off by the loss of the bar is interrupted before it
                               // is ended, unlike a normal release, which only ends it.
                               interactor->interrupt();
                               crash::spawn(interactor->endTalk(), "push-to-talk end");
                             }},
                        hooks_.keyIdOf, this);
  // A new bar has missed the earlier signals, so it is filled from the interactor's current
  // values.
  voiceBar_->setVoiceState(voice.state());
  const auto key = voice.boundKeyId();
  voiceBar_->setBoundKey(key);
  voiceBar_->setCountdownText(voice.countdownText());
  voiceBar_->setSpectrum(spectrumOf(voice.spectrum()));
  // A child created after its parent became visible stays hidden until it is shown explicitly.
  voiceBar_->show();
  layOut();
  // Nothing else in the classroom types: the keyboard belongs to push-to-talk.
  if (isVisible()) voiceBar_->button()->setFocus(Qt::OtherFocusReason);
}

void ClassRoomPage::takeDownVoiceBar() {
  // Removed, not hidden: a held press and the blink go with it. The page forgets the bar first,
  // so that the end of a press the bar still holds, which its destruction reports, reaches the
  // session but never the bar on its way down.
  VoiceInputBar* bar = std::exchange(voiceBar_, nullptr);
  delete bar;
}

void ClassRoomPage::handleUIAction(const UIAction& action) {
  if (action.type == UIActionType::reload) {
    reload();
    return;
  }
  const auto dialog = classroomDialogFor(action);
  if (!dialog) return;
  QPointer<ClassRoomPage> self(this);
  // Runs when a button is pressed, possibly long after this method has returned, so it holds the
  // page weakly and fetches the session only then.
  auto act = [self](ClassroomDialogAct what) {
    if (!self) return;
    ClassSessionViewModel& vm = self->session();
    switch (what) {
      case ClassroomDialogAct::nothing: break;
      case ClassroomDialogAct::connect: crash::spawn(vm.connectLesson(), "reconnect"); break;
      case ClassroomDialogAct::logout:
        crash::spawn(vm.logout(LogoutReason::userInitiated), "logout");
        break;
      case ClassroomDialogAct::openAppSettings:
        crash::runGuarded([&vm] { vm.openAppSettings(); }, "open the sound settings");
        break;
    }
  };
  AlertOptions options;
  options.message = dialog->message;
  options.confirmText = dialog->confirmText;
  options.onConfirm = [act, what = dialog->onConfirm] { act(what); };
  options.cancelText = dialog->cancelText;
  options.onCancel = [act, what = dialog->onCancel] { act(what); };
  // The values are passed as parameters, not captured: the lambda object dies at the end of this
  // statement, and captures would dangle after the first suspension. Parameters live in the
  // coroutine's own frame.
  crash::spawn(
      [](QPointer<ClassRoomPage> page, QString title, AlertOptions opts) -> QCoro::Task<> {
        if (!page) co_return;
        // A counter, not a flag, because dialogs can overlap: with two open, closing one leaves 1
        // and the page is still not quiet.
        ++page->openDialogs_;
        co_await showAlert(page, title, std::move(opts));
        if (!page) co_return;
        --page->openDialogs_;
        Q_EMIT page->quietChanged();
      }(self, dialog->title, std::move(options)),
      "classroom dialog");
}

bool ClassRoomPage::isQuiet() const {
  // Both conditions are needed: no dialog from a session action open, and no talk under way. Code
  // that changes either one should also emit quietChanged().
  return openDialogs_ == 0 && session_->voice().state() == VoiceInteractorState::idle;
}

void ClassRoomPage::reload() {
  router::Router* router = router::Router::of(this);
  if (!router) return;
  // What is open over the classroom (the settings panel, a dialog) belongs to the pupil who has
  // just been signed out: it closes with the page it was opened from.
  router::Navigator& navigator = router->navigator();
  while (navigator.contains(this) && navigator.topPage() != this) {
    // A refused pop would leave the same page on top and make the loop endless, so it stops there.
    if (!navigator.popRoute(navigator.topPage())) break;
  }
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::system_clock::now().time_since_epoch());
  // The time in microseconds gives successive reloads different arguments for the same route name.
  router->replaceNamed(this, QStringLiteral("classroom"),
                       {{QStringLiteral("r"), QString::number(now.count())}});
}

void ClassRoomPage::checkKickedOut() {
  // The hook is optional, and calling an empty std::function would throw, so it is tested first.
  if (!hooks_.takeLogoutReason || hooks_.takeLogoutReason() != LogoutReason::kickedByOtherClient) {
    return;
  }
  AlertOptions options;
  options.message = QStringLiteral("登录过期，请重新登录");
  crash::spawn(
      [](QPointer<ClassRoomPage> page, AlertOptions opts) -> QCoro::Task<> {
        if (page) co_await showAlert(page, QStringLiteral("认证失败"), std::move(opts));
      }(QPointer(this), std::move(options)),
      "kicked-out notice");
}

void ClassRoomPage::openSettings() {
  router::Router* router = router::Router::of(this);
  if (!router) return;
  crash::spawn(
      [](router::Router* r) -> QCoro::Task<> {
        co_await r->pushNamed(QStringLiteral("settings"));
      }(router),
      "open settings");
}

void ClassRoomPage::openLogin() {
  router::Router* router = router::Router::of(this);
  if (!router) return;
  crash::spawn(
      [](router::Router* r, QPointer<ClassRoomPage> page) -> QCoro::Task<> {
        const auto result = co_await r->pushNamed(QStringLiteral("login"));
        // Closing the login page without a result, or with one that is not true, changes nothing.
        // The page is checked as well, since it may have gone while the login was open.
        if (!page || !result || !result->toBool()) co_return;
        co_await page->session().onAuthenticated(false);
      }(router, QPointer(this)),
      "open login");
}

void ClassRoomPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  layOut();
  if (voiceBar_) voiceBar_->button()->setFocus(Qt::OtherFocusReason);
  // Later shows, such as a return from another page, lay out and take the focus again but do not
  // repeat the kicked-out check. The zero timer lets this event finish before an alert opens.
  if (firstFrameSeen_) return;
  firstFrameSeen_ = true;
  QTimer::singleShot(0, this, &ClassRoomPage::checkKickedOut);
}

void ClassRoomPage::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layOut();
}

bool ClassRoomPage::eventFilter(QObject* watched, QEvent* event) {
  // The caption changes its own size with its text, so it has to be centred again. The event is
  // only observed and still reaches the caption.
  if (watched == caption_ && event->type() == QEvent::Resize) layOut();
  return QWidget::eventFilter(watched, event);
}

void ClassRoomPage::layOut() {
  const QRect area = rect();
  canvas_->setGeometry(area);
  toolbar_->adjustSize();
  // QRect::right() is left + width - 1, hence the + 1. On a page 1000 wide, a toolbar 60 wide goes
  // to 930 and ends 10 short of the edge.
  toolbar_->move(area.right() - kEdge - toolbar_->width() + 1,
                 (area.height() - toolbar_->height()) / 2);
  slider_->move(kEdge, (area.height() - slider_->height()) / 2);
  header_->adjustSize();
  header_->move(kEdge, kEdge);
  // Leaves 200 px free on both sides: a page 1000 wide allows 600 of text, and a narrow one falls
  // back to the minimum. Set before the move, which depends on the resulting width.
  caption_->setMaximumTextWidth(std::max(CaptionBubble::kMinWidth, area.width() - 2 * 200));
  caption_->move((area.width() - caption_->width()) / 2, kEdge);
  note_->move(kBarMargin, area.height() - kNoteBottom - note_->height());
  if (voiceBar_) {
    // Shifted left and down by the inset, so that the 40 px margin is measured to a point that far
    // inside the bar, not to its outer edge.
    voiceBar_->move(kBarMargin - VoiceInputBar::kButtonInset,
                    area.height() - kBarMargin - voiceBar_->height() + VoiceInputBar::kButtonInset);
  }
  // Overlays stack above the board in a fixed order.
  for (QWidget* overlay : {static_cast<QWidget*>(toolbar_), static_cast<QWidget*>(slider_), header_,
                           static_cast<QWidget*>(caption_), static_cast<QWidget*>(voiceBar_.data()),
                           static_cast<QWidget*>(note_)}) {
    // The widget raised last ends on top, so the list runs from bottom to top and the note is
    // highest. The canvas is not in it and stays below; the bar's entry is null while
    // disconnected.
    if (overlay) overlay->raise();
  }
}

}  // namespace solvane::app
