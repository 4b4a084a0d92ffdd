#pragma once

#include "app/account/api_error_detail.h"
#include "toolkit/core/app_error.h"

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

namespace solvane::app {

// A failure of the HTTP client: a message and an optional address. A request that got no
// answer (refused, reset, timed out) comes back as this.
class HttpClientException : public AppError {
 public:
  static constexpr const char* kTypeName = "HttpClientException";

  explicit HttpClientException(std::string message, std::optional<QUrl> url = std::nullopt)
      : message_(std::move(message)), url_(std::move(url)) {}

  const std::string& message() const { return message_; }
  const std::optional<QUrl>& url() const { return url_; }
  std::string toString() const override { return std::string(kTypeName) + ": " + message_; }

 private:
  std::string message_;
  std::optional<QUrl> url_;
};

// A REST call that got an answer outside 200–299.
class ApiFailure final : public HttpClientException {
 public:
  ApiFailure(std::string message, int status, std::optional<ApiErrorDetail> detail)
      : HttpClientException(std::move(message)), status_(status), detail_(std::move(detail)) {}

  int status() const { return status_; }
  const std::optional<ApiErrorDetail>& detail() const { return detail_; }

  // The text shown to the pupil: the detail text, else "Error: " and the code, else
  // "[<status>] <message>".
  QString userMessage() const;

 private:
  int status_;
  std::optional<ApiErrorDetail> detail_;
};

}  // namespace solvane::app
