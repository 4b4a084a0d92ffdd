/*
 * Translates the kit's error codes between the enumeration, the kit's text and the name used in
 * messages, all from one compile-time table. Going from a value to its texts is a plain index,
 * going from a text to a value is a scan of the rows.
 */
#include "app/login/login_with_huawei_error.h"

#include <array>

namespace solvane::app {
namespace {

using Code = LoginWithHuaweiErrorCode;

// The views point at string literals, so what codeText returns stays valid for the whole run.
struct CodeRow {
  Code code;
  std::string_view text;  // the kit's code
  std::string_view name;  // the value's name in the text form
};

constexpr std::array kCodes{
    CodeRow{Code::systemServiceError, "SYSTEM_SERVICE_ERROR", "systemServiceError"},
    CodeRow{Code::notLoggedIn, "NOT_LOGGED_IN", "notLoggedIn"},
    CodeRow{Code::unauthorized, "UNAUTHORIZED", "unauthorized"},
    CodeRow{Code::invalidParameters, "INVALID_PARAMETERS", "invalidParameters"},
    CodeRow{Code::networkError, "NETWORK_ERROR", "networkError"},
    CodeRow{Code::internalError, "INTERNAL_ERROR", "internalError"},
    CodeRow{Code::wrongFingerprint, "WRONG_FINGERPRINT", "wrongFingerprint"},
    CodeRow{Code::userCancel, "USER_CANCEL", "userCancel"},
    CodeRow{Code::forbidden, "FORBIDDEN", "forbidden"},
    CodeRow{Code::requestRefuse, "REQUEST_REFUSE", "requestRefuse"},
    CodeRow{Code::notSupported, "NOT_SUPPORTED", "notSupported"},
    CodeRow{Code::wrongState, "WRONG_STATE", "wrongState"},
    CodeRow{Code::unknown, "UNKNOWN", "unknown"},
};

// Two swapped rows stop the build. The loop walks the rows, not the enumeration, so a value added
// at the end needs its row added along with it.
constexpr bool rowsFollowTheEnumeration() {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (static_cast<std::size_t>(kCodes[i].code) != i) return false;
  }
  return true;
}
static_assert(rowsFollowTheEnumeration(), "one row per value, in the enumeration's order");

// Unchecked index: the code must be one of the enumeration's values. userCancel is 7 and so reads
// the eighth row.
const CodeRow& rowOf(Code code) { return kCodes[static_cast<std::size_t>(code)]; }

}  // namespace

std::string_view codeText(LoginWithHuaweiErrorCode code) { return rowOf(code).text; }

LoginWithHuaweiErrorCode loginWithHuaweiErrorCodeFromCode(std::string_view code) {
  for (const CodeRow& row : kCodes) {
    if (row.text == code) return row.code;
  }
  return Code::unknown;
}

std::string toString(LoginWithHuaweiErrorCode code) {
  return "LoginWithHuaweiErrorCode." + std::string(rowOf(code).name);
}

// The qualified app::toString is needed because this member's own name hides the free function.
std::string LoginWithHuaweiException::toString() const {
  return "LoginWithHuaweiException(code: " + app::toString(code_) + ", message: " + message_ + ")";
}

}  // namespace solvane::app
