/*
 * Checks the arguments of a channel call one key at a time and remembers the first thing wrong. A
 * caller makes all its reads, then asks ok() once and answers with the failure if there is one.
 */
#include "app/login/sign_in_call_arguments.h"

#include "toolkit/channels/channel_args.h"

namespace solvane::app {

// map_ is only a pointer, so the call's arguments must stay alive while they are read.
SignInCallArguments::SignInCallArguments(const channels::ChannelValue& arguments)
    : map_(channels::asStringKeyedMap(arguments)) {
  if (!map_) failure_ = "the arguments are not a map with text keys";
}

void SignInCallArguments::fail(std::string_view key, std::string_view expected) {
  // Gives, for example: "type" must be a text.
  if (!failure_) failure_ = "\"" + std::string(key) + "\" must be " + std::string(expected);
}

std::optional<std::string> SignInCallArguments::text(std::string_view key) {
  // This check also guards the pointer: a null map_ has set failure_ in the constructor, so the
  // dereference below is not reached.
  if (failure_) return std::nullopt;
  auto value = channels::getString(*map_, key);
  if (!value) fail(key, "a text");
  return value;
}

std::optional<std::string> SignInCallArguments::textOrNull(std::string_view key) {
  if (failure_) return std::nullopt;
  const channels::ChannelValue* value = channels::getValue(*map_, key);
  // An absent key and a null return the same empty value as a wrong type does; only ok() tells
  // them apart.
  if (!value || value->isNull()) return std::nullopt;
  if (!value->isString()) {
    fail(key, "a text or null");
    return std::nullopt;
  }
  return *value->string();
}

std::optional<std::int64_t> SignInCallArguments::integer(std::string_view key) {
  if (failure_) return std::nullopt;
  auto value = channels::getInt(*map_, key);
  if (!value) fail(key, "an integer");
  return value;
}

void SignInCallArguments::answerFailure(const channels::MethodResult& result) const {
  result.error(kErrorCode, failure_.value_or("invalid arguments"));
}

void answerNotImplemented(const channels::MethodCall& /*call*/,
                          const channels::MethodResult& result) {
  result.notImplemented();
}

}  // namespace solvane::app
