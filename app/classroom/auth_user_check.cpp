/*
 * Turns the REST client's answer about the signed-in user into the outcome that steers a lesson
 * socket's retries. The service calls the function from userCheckFor before each socket it opens
 * for a connection; checkUser awaits the answer and userCheckOutcomeOf maps its error.
 */
#include "app/classroom/auth_user_check.h"

#include "app/account/api_client.h"
#include "app/account/api_failure.h"

namespace solvane::app {
namespace {

QCoro::Task<UserCheckOutcome> checkUser(ApiClient* apiClient) {
  const auto answer = co_await apiClient->getAuthUser();
  if (answer.isOk()) co_return UserCheckOutcome::valid;
  co_return userCheckOutcomeOf(VoidResult::error(answer.error()));
}

}  // namespace

UserCheckOutcome userCheckOutcomeOf(const VoidResult& answer) {
  if (answer.isOk()) return UserCheckOutcome::valid;
  if (const auto failure = answer.errorAs<ApiFailure>()) {
    // A 500, or an error that is no ApiFailure, falls through to failed.
    if (failure->status() == 401 || failure->status() == 403) {
      return UserCheckOutcome::unauthorized;
    }
  }
  return UserCheckOutcome::failed;
}

ChatSocketService::UserCheck userCheckFor(ApiClient& apiClient) {
  // The pointer goes in as a parameter, so the coroutine's frame holds its own copy and needs no
  // lambda capture after it suspends.
  return [client = &apiClient] { return checkUser(client); };
}

std::unique_ptr<ChatSocketService> createChatSocketService(ApiClient& apiClient,
                                                           ChatEndpoint endpoint,
                                                           ChatSocketService::Options options) {
  return std::make_unique<ChatSocketService>(std::move(endpoint), userCheckFor(apiClient),
                                             std::move(options));
}

}  // namespace solvane::app
