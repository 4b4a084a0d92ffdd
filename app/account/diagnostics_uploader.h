#pragma once

#include "app/account/api_client.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>
#include <QString>

namespace solvane::app {

// Stores one diagnostics text with the service: asks for a presigned upload target, then puts
// the text there. Keeps no state of its own.
class DiagnosticsUploader final {
 public:
  explicit DiagnosticsUploader(ApiClient& api) : api_(api) {}
  DiagnosticsUploader(const DiagnosticsUploader&) = delete;
  DiagnosticsUploader& operator=(const DiagnosticsUploader&) = delete;

  // The stored object's key, or the failure of either step.
  QCoro::Task<Result<QString>> upload(QString text);

 private:
  ApiClient& api_;
};

}  // namespace solvane::app
