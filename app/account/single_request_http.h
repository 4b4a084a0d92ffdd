#pragma once

#include <QNetworkAccessManager>

namespace solvane::app {

// A network client under which every HTTP and HTTPS request travels exactly once, on a
// connection of its own. Qt's own engine sends a request again on a new connection when the
// first one closes before the answer, so a dropped login-code request would reach the service
// twice (a second SMS) and a call meant to fail could succeed; here a connection that ends
// without a whole answer fails the request. Redirects are not followed: a 3xx answer is the
// answer. Other schemes go to Qt's engine.
class SingleRequestNetworkAccessManager : public QNetworkAccessManager {
 public:
  using QNetworkAccessManager::QNetworkAccessManager;

 protected:
  QNetworkReply* createRequest(Operation operation, const QNetworkRequest& request,
                               QIODevice* body) override;
};

}  // namespace solvane::app
