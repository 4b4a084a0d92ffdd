#pragma once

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
#include "tests/classroom/fake_audio_native.h"
#include "tests/classroom/fake_board.h"
#include "tests/support/wait.h"
#include "toolkit/core/work_in_flight.h"
#include "tools/lesson_service/account_directory.h"
#include "tools/lesson_service/chat_socket_hookup.h"
#include "tools/lesson_service/lesson_service.h"

#include <QCoro/QCoroTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace solvane::app::testing {

using namespace std::chrono_literals;
using solvane::testing::drainEvents;
using solvane::testing::waitUntil;

// A classroom session against the local lesson service on a loopback port (REST and the lesson
// socket), with real account, preference and board stores in a temporary directory, the audio
// and permission clients on fake native ends, a fake board, and one shifted clock for the app
// and the service, so that tests jump time instead of waiting for it.
class SessionFixture : public ::testing::Test {
 protected:
  const int workBefore_ = WorkInFlight::count();
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    service.setConsole([](const QString&) {});
    service.state().now = [this] {
      return QDateTime::currentDateTimeUtc().addMSecs(jumpMs + serviceAheadMs);
    };
    lessonStartsIn(-60s);
    lesson::ListenOptions listen;
    listen.port = 0;
    QString error;
    ASSERT_TRUE(service.listen(listen, &error).has_value()) << error.toStdString();

    api = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix),
                                      QUrl(service.baseAddress()));
    endpoint.socketBase = QUrl(QString(service.baseAddress()).replace("http://", "ws://"));
    endpoint.origin = service.baseAddress();
    store = std::make_unique<LocalStore>(std::make_unique<InMemorySecretStore>(),
                                         dir.filePath(QStringLiteral("preferences.json")));
    auth = std::make_unique<AuthRepository>(*api, endpoint, *store);
    preferences = std::make_unique<PreferencesRepository>(*store);
    boardStore = makeBoardStore();
    ChatEndpoint socketEndpoint{endpoint.socketBase, endpoint.origin,
                                [this] { return endpoint.currentAuthorization(); }};
    ChatSocketService::Options socketOptions;
    socketOptions.timing = SocketTiming{2s, 30s, 2s};
    socketOptions.random = [](int) { return 0; };
    socketOptions.wait = [](std::chrono::milliseconds) -> QCoro::Task<void> {
      co_await QCoro::sleepFor(5ms);
    };
    socket = createChatSocketService(*api, socketEndpoint, socketOptions);
    permissionNative.replies["checkPermissionStatus"] = MethodReply::success(1);
  }

  // What the session started (a reconnecting run, a save) finishes before the services go, so
  // no run is left waiting on a socket that is gone.
  void TearDown() override {
    if (viewModel) viewModel->dispose();
    viewModel.reset();
    EXPECT_TRUE(waitUntil([&] { return WorkInFlight::count() <= workBefore_; }, 10s));
    drainEvents(5);
  }

  std::unique_ptr<whiteboard::WhiteboardStore> makeBoardStore() {
    whiteboard::WhiteboardStore::Options options;
    options.baseDirectory = dir.filePath(QStringLiteral("board"));
    return std::make_unique<whiteboard::WhiteboardStore>(options);
  }

  // The seeded pupil's lesson relative to the shifted now.
  void lessonStartsIn(std::chrono::seconds start, std::chrono::seconds length = 45min) {
    const QDateTime now = QDateTime::currentDateTimeUtc().addMSecs(jumpMs + serviceAheadMs);
    service.state().lessonStartAt = now.addSecs(start.count());
    service.state().lessonEndAt = now.addSecs((start + length).count());
  }

  void signIn() {
    const VoidResult signedIn = solvane::testing::await(auth->login(LoginCredentials::password(
        QString::fromLatin1(lesson::AccountDirectory::kSeededPhone),
        QString::fromLatin1(lesson::AccountDirectory::kSeededPassword))));
    ASSERT_TRUE(signedIn.isOk()) << signedIn.toString();
  }

  ClassSessionViewModel& make(ApiClient* checkApi = nullptr) {
    auto fakeBoard = std::make_unique<FakeBoard>();
    board = fakeBoard.get();
    ClassSessionServices services{
        *auth,      checkApi ? *checkApi : *api, *socket, *preferences, *boardStore, *audioClient,
        permissions};
    ClassSessionViewModel::Options options;
    options.localClock = [this] { return QDateTime::currentDateTime().addMSecs(jumpMs); };
    options.answerWait = answerWait;
    viewModel = std::make_unique<ClassSessionViewModel>(services, std::move(fakeBoard), options);
    actionSubscription = viewModel->uiActions().subscribe(
        [this](const UIAction& action) { actions.push_back(action); });
    return *viewModel;
  }

  // Signs in, starts the session and waits for the lesson connection.
  ClassSessionViewModel& startConnected() {
    signIn();
    auto& vm = make();
    vm.initialize();
    EXPECT_TRUE(waitUntil([&] { return vm.connected(); }, 10s));
    EXPECT_TRUE(waitUntil([&] { return vm.board().isEnabled(); }));
    return vm;
  }

  lesson::ChatSocketEndpoint& chat() { return chatSocket.endpoint(); }

  int requestsTo(const QString& path) const {
    int n = 0;
    for (const auto& request : service.requests()) n += request.path == path ? 1 : 0;
    return n;
  }
  std::vector<UIActionType> actionTypes() const {
    std::vector<UIActionType> out;
    for (const auto& action : actions) out.push_back(action.type);
    return out;
  }
  int count(UIActionType type) const {
    int n = 0;
    for (const auto& action : actions) n += action.type == type ? 1 : 0;
    return n;
  }
  // The messages the service received, decoded.
  std::vector<Message> received() {
    std::vector<Message> out;
    for (const auto& frame : chat().receivedFrames()) {
      if (auto message = decodeMessage(frame)) out.push_back(*message);
    }
    return out;
  }

  // How many turn ends the service received.
  int turnEndsReceived() {
    int n = 0;
    for (const auto& message : received()) {
      n += payloadOf(message) == MessagePayload::event &&
                   message.event().kind() == lessonwire::EVENT_KIND_AUDIO_END
               ? 1
               : 0;
    }
    return n;
  }

  QTemporaryDir dir;
  // How far the test has moved time on, for the app and the service alike.
  std::atomic<qint64> jumpMs{0};
  // How far the service's clock runs ahead of the pupil's.
  std::atomic<qint64> serviceAheadMs{0};
  // How long a turn waits for the teacher's answer.
  std::chrono::milliseconds answerWait{30000};
  lesson::LessonService service;
  lesson::LessonChatSocket chatSocket{service};
  std::unique_ptr<ApiClient> api;
  ChatEndpoint endpoint;
  std::unique_ptr<LocalStore> store;
  std::unique_ptr<AuthRepository> auth;
  std::unique_ptr<PreferencesRepository> preferences;
  std::unique_ptr<whiteboard::WhiteboardStore> boardStore;
  std::unique_ptr<ChatSocketService> socket;
  channels::ChannelMessenger messenger;
  FakeRecorderNative recorder{messenger};
  FakePlayerNative player{messenger};
  FakeNative permissionNative{messenger, "permission_manager"};
  audio_kit::client::AudioKitClient audio{messenger};
  // The audio the session uses: the fake native ends above unless a test hands it another.
  audio_kit::client::AudioKitClient* audioClient = &audio;
  permission_manager::client::PermissionManagerClient permissions{messenger};
  FakeBoard* board = nullptr;
  std::unique_ptr<ClassSessionViewModel> viewModel;
  std::vector<UIAction> actions;
  EventStream<UIAction>::Subscription actionSubscription;
};

}  // namespace solvane::app::testing
