#pragma once

#include "app/classroom/chat_socket_service.h"

namespace solvane::app {

class ApiClient;

// The lesson socket's user check over the REST client: GET "/user/" with the signed-in token.
// A 401 or 403 answer refuses the user; any other failure is worth a retry. The client must
// outlive the returned check.
ChatSocketService::UserCheck userCheckFor(ApiClient& apiClient);

// The service as the registry makes it: the user check over `apiClient`, which must outlive it.
std::unique_ptr<ChatSocketService> createChatSocketService(ApiClient& apiClient,
                                                           ChatEndpoint endpoint,
                                                           ChatSocketService::Options options = {});

// The same mapping of one answer of GET "/user/".
UserCheckOutcome userCheckOutcomeOf(const VoidResult& answer);

}  // namespace solvane::app
