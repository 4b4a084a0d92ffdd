#pragma once

#include "app/account/auth_types.h"
#include "app/classroom/screen/voice_input_bar.h"
#include "app/classroom/ui_action.h"
#include "toolkit/core/event_stream.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QLabel;

namespace solvane::whiteboard {
class BoardToolActions;
}

namespace solvane::app {

class CaptionBubble;
class ClassSessionViewModel;
class SubjectChip;
class VerticalSlider;

// What the classroom needs from outside the lesson.
struct ClassroomPageHooks {
  // The logical key id of a key event, from the key table the settings bind with.
  VoiceButton::KeyIdOf keyIdOf;
  // Starts the update client once per run and asks for a silent check.
  std::function<void()> runUpdateStartup;
  // Answers the reason of the last logout once, then forgets it.
  std::function<std::optional<LogoutReason>()> takeLogoutReason;
};

// The classroom: the board across the page with its tools and slider, the pupil and the
// lesson's subject at the top left, the session's status as a caption, and push-to-talk while
// the lesson is connected. It turns the session's actions into dialogs or a fresh page, and
// owns its session, which it disposes when it goes.
class ClassRoomPage final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(ClassRoomPage)

 public:
  ClassRoomPage(std::unique_ptr<ClassSessionViewModel> session, ClassroomPageHooks hooks,
                QWidget* parent = nullptr);
  ~ClassRoomPage() override;

  ClassSessionViewModel& session() const { return *session_; }
  VoiceInputBar* voiceBar() const { return voiceBar_; }
  CaptionBubble* caption() const { return caption_; }
  QWidget* userArea() const { return userArea_; }
  SubjectChip* subjectChip() const { return subjectChip_; }

  // No lesson dialog is open and no push-to-talk turn is under way: a moment to tell the pupil
  // something that can wait. quietChanged() follows it.
  bool isQuiet() const;

  void handleUIAction(const UIAction& action);
  // Replaces this page by a new classroom with a new session.
  void reload();
  void checkKickedOut();
  void openSettings();
  void openLogin();

 Q_SIGNALS:
  void quietChanged();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void buildBoard();
  void refreshUserArea();
  void refreshSubject();
  void refreshVoiceBar();
  void takeDownVoiceBar();
  void layOut();
  QCoro::Task<> initialize();

  std::unique_ptr<ClassSessionViewModel> session_;
  ClassroomPageHooks hooks_;
  EventStream<UIAction>::Subscription actions_;
  whiteboard::BoardToolActions* toolActions_ = nullptr;
  QWidget* canvas_ = nullptr;
  QWidget* toolbar_ = nullptr;
  VerticalSlider* slider_ = nullptr;
  QWidget* header_ = nullptr;
  QWidget* userArea_ = nullptr;
  SubjectChip* subjectChip_ = nullptr;
  CaptionBubble* caption_ = nullptr;
  QPointer<VoiceInputBar> voiceBar_;
  QLabel* note_ = nullptr;
  bool firstFrameSeen_ = false;
  int openDialogs_ = 0;
};

}  // namespace solvane::app
