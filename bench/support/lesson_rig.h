#pragma once

// What the classroom's benchmarks share: the local lesson service on loopback with a lesson
// under way, a signed-in pupil's account, stores and lesson socket client against it, and a
// permission end that grants everything. Each benchmark adds its own audio end and board.

#include "app/account/api_client.h"
#include "app/account/auth_repository.h"
#include "app/account/local_store.h"
#include "app/account/preferences_repository.h"
#include "app/account/secret_store.h"
#include "app/classroom/auth_user_check.h"
#include "app/classroom/class_session_view_model.h"
#include "app/whiteboard/whiteboard_store.h"
#include "packages/audio_kit/client/audio_kit_client.h"
#include "packages/permission_manager/client/permission_manager_client.h"
#include "toolkit/channels/method_channel.h"
#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace solvane::app::bench {

// Handles events until `done` holds; false when the bound passes first.
inline bool spinUntil(const std::function<bool()>& done,
                      std::chrono::milliseconds bound = std::chrono::seconds(10)) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > bound.count()) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

// Every permission question is answered "granted".
class PermissionGranted {
 public:
  explicit PermissionGranted(channels::ChannelMessenger& messenger)
      : channel_(messenger, "permission_manager", channels::ChannelSide::host) {
    channel_.setMethodCallHandler(
        [](const channels::MethodCall&, channels::MethodResult result) { result.success(1); });
  }

 private:
  channels::MethodChannel channel_;
};

// The lesson service with the lesson begun a minute ago and an hour to go, and the seeded pupil
// signed in to it. ready() tells whether all of it came up.
class SignedInLesson {
 public:
  SignedInLesson() {
    service_.setConsole([](const QString&) {});
    const QDateTime now = QDateTime::currentDateTimeUtc();
    service_.state().lessonStartAt = now.addSecs(-60);
    service_.state().lessonEndAt = now.addSecs(3600);
    lesson::ListenOptions listen;
    listen.port = 0;
    if (!service_.listen(listen)) return;
    api_ = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix),
                                       QUrl(service_.baseAddress()));
    endpoint_.socketBase = QUrl(QString(service_.baseAddress()).replace("http://", "ws://"));
    endpoint_.origin = service_.baseAddress();
    store_ = std::make_unique<LocalStore>(std::make_unique<InMemorySecretStore>(),
                                          dir_.filePath(QStringLiteral("preferences.json")));
    auth_ = std::make_unique<AuthRepository>(*api_, endpoint_, *store_);
    preferences_ = std::make_unique<PreferencesRepository>(*store_);
    whiteboard::WhiteboardStore::Options boardOptions;
    boardOptions.baseDirectory = dir_.filePath(QStringLiteral("board"));
    boardStore_ = std::make_unique<whiteboard::WhiteboardStore>(boardOptions);
    ChatEndpoint socketEndpoint{endpoint_.socketBase, endpoint_.origin,
                                [this] { return endpoint_.currentAuthorization(); }};
    socket_ = createChatSocketService(*api_, socketEndpoint);

    std::optional<VoidResult> signedIn;
    [](AuthRepository& auth, std::optional<VoidResult>* outcome) -> QCoro::Task<void> {
      *outcome = co_await auth.login(LoginCredentials::password(
          QString::fromLatin1(lesson::AccountDirectory::kSeededPhone),
          QString::fromLatin1(lesson::AccountDirectory::kSeededPassword)));
    }(*auth_, &signedIn);
    ready_ = spinUntil([&] { return signedIn.has_value(); }) && signedIn->isOk();
  }

  bool ready() const { return ready_; }
  lesson::ChatSocketEndpoint& chat() { return chatSocket_.endpoint(); }
  whiteboard::WhiteboardStore& boardStore() { return *boardStore_; }

  // What a classroom session needs, with the given audio and permission clients.
  ClassSessionServices services(audio_kit::client::AudioKitClient& audio,
                                permission_manager::client::PermissionManagerClient& permissions) {
    return ClassSessionServices{*auth_,       *api_, *socket_,   *preferences_,
                                *boardStore_, audio, permissions};
  }

 private:
  QTemporaryDir dir_;
  lesson::LessonService service_;
  lesson::LessonChatSocket chatSocket_{service_};
  std::unique_ptr<ApiClient> api_;
  ChatEndpoint endpoint_;
  std::unique_ptr<LocalStore> store_;
  std::unique_ptr<AuthRepository> auth_;
  std::unique_ptr<PreferencesRepository> preferences_;
  std::unique_ptr<whiteboard::WhiteboardStore> boardStore_;
  std::unique_ptr<ChatSocketService> socket_;
  bool ready_ = false;
};

}  // namespace solvane::app::bench
