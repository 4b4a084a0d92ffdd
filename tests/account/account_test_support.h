#pragma once

#include "app/account/api_client.h"
#include "app/account/single_request_http.h"
#include "tests/support/wait.h"
#include "toolkit/logging/app_logger.h"
#include "tools/lesson_service/lesson_service.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace solvane::app::testing {

template <class T>
QCoro::Task<void> collectInto(QCoro::Task<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

// Runs a task to completion on the event loop, for at most `bound`.
template <class T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  std::optional<T> out;
  QCoro::Task<void> collecting = collectInto(std::move(task), &out);
  if (!solvane::testing::waitUntil([&] { return out.has_value(); }, bound)) {
    throw std::runtime_error("the task did not finish in time");
  }
  return std::move(*out);
}

// A network client that counts how many of its kind are still alive.
class CountedClient final : public SingleRequestNetworkAccessManager {
 public:
  explicit CountedClient(std::shared_ptr<int> alive) : alive_(std::move(alive)) { ++*alive_; }
  ~CountedClient() override { --*alive_; }

 private:
  std::shared_ptr<int> alive_;
};

// Counts the clients an ApiClient makes and how many are still open.
struct ClientCounter {
  std::shared_ptr<int> created = std::make_shared<int>(0);
  std::shared_ptr<int> alive = std::make_shared<int>(0);

  ApiClient::ClientFactory factory() const {
    return [created = created, alive = alive] {
      ++*created;
      return std::make_unique<CountedClient>(alive);
    };
  }
};

// The lesson service on a free loopback port with an ApiClient pointed at it.
class ServiceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    service.setConsole([this](const QString& line) { console.push_back(line); });
    QString error;
    const auto port = service.listen(listenOptions(), &error);
    ASSERT_TRUE(port.has_value()) << error.toStdString();
    api = std::make_unique<ApiClient>(QString::fromLatin1(ApiClient::kPathPrefix),
                                      QUrl(service.baseAddress()), counter.factory());
  }

  virtual lesson::ListenOptions listenOptions() {
    lesson::ListenOptions options;
    options.port = 0;
    return options;
  }

  // The requests the service saw for a path, oldest first.
  std::vector<lesson::ServiceRequest> requestsTo(const QString& path) const {
    std::vector<lesson::ServiceRequest> matching;
    for (const auto& request : service.requests()) {
      if (request.path == path) matching.push_back(request);
    }
    return matching;
  }

  // Signs the seeded pupil in through the service and answers the session token.
  QString seededToken() {
    auto user = await(api->login(LoginCredentials::password(
        QString::fromLatin1(lesson::AccountDirectory::kSeededPhone),
        QString::fromLatin1(lesson::AccountDirectory::kSeededPassword))));
    EXPECT_TRUE(user.isOk()) << user.toString();
    return user ? user.value().token : QString();
  }

  lesson::LessonService service;
  std::vector<QString> console;
  ClientCounter counter;
  std::unique_ptr<ApiClient> api;
};

// Collects every line the application logger prints while it lives.
class LogCapture {
 public:
  LogCapture() {
    auto& logger = logging::appLogger();
    wasEnabled_ = logger.enabled();
    logger.setEnabled(true);
    logger.setSink([this](std::string_view line) { text_ += std::string(line) + "\n"; });
  }
  ~LogCapture() {
    auto& logger = logging::appLogger();
    logger.setSink([](std::string_view line) {
      std::fwrite(line.data(), 1, line.size(), stderr);
      std::fputc('\n', stderr);
    });
    logger.setEnabled(wasEnabled_);
  }
  const std::string& text() const { return text_; }

 private:
  bool wasEnabled_ = false;
  std::string text_;
};

}  // namespace solvane::app::testing
