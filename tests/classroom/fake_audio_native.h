#pragma once

#include "packages/audio_kit/client/audio_channels.h"
#include "tests/support/wait.h"
#include "toolkit/channels/channel_args.h"
#include "toolkit/channels/method_channel.h"

#include <QByteArray>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace solvane::app::testing {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;

// The native end of one audio channel: records every call, answers with a canned reply per
// method (success by default), and can hold a method's answer until the test lets it go.
class FakeNative {
 public:
  FakeNative(channels::ChannelMessenger& messenger, const char* name)
      : channel(messenger, name, channels::ChannelSide::host) {
    channel.setMethodCallHandler([this](const MethodCall& call, MethodResult result) {
      calls.push_back(call);
      onCall(call);
      if (held.count(call.method) != 0) {
        heldResults.emplace(call.method, result);
        return;
      }
      const auto it = replies.find(call.method);
      result.reply(it != replies.end() ? it->second : MethodReply::success());
    });
  }
  virtual ~FakeNative() = default;

  std::vector<std::string> methods() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.method);
    return out;
  }
  int count(const std::string& method) const {
    int n = 0;
    for (const auto& c : calls) n += c.method == method ? 1 : 0;
    return n;
  }
  // Holds the answers to `method` until release().
  void hold(const std::string& method) { held[method] = true; }
  void release(const std::string& method, MethodReply reply = MethodReply::success()) {
    held.erase(method);
    auto range = heldResults.equal_range(method);
    for (auto it = range.first; it != range.second; ++it) it->second.reply(reply);
    heldResults.erase(method);
  }

  channels::MethodChannel channel;
  std::vector<MethodCall> calls;
  std::map<std::string, MethodReply> replies;

 protected:
  virtual void onCall(const MethodCall&) {}

 private:
  std::map<std::string, bool> held;
  std::multimap<std::string, MethodResult> heldResults;
};

// The microphone: the test pushes what it "captures".
class FakeRecorderNative final : public FakeNative {
 public:
  explicit FakeRecorderNative(channels::ChannelMessenger& messenger)
      : FakeNative(messenger, audio_kit::client::kRecorderChannel) {}

  void capture(const QByteArray& pcm) {
    channel.invokeMethod("onDataCaptured", ChannelMap{{"data", ChannelValue::fromBytes(pcm)}});
  }
};

// The speaker: keeps what each player wrote and reports it all played at "writeDone", so a
// draining stop ends at once.
class FakePlayerNative final : public FakeNative {
 public:
  explicit FakePlayerNative(channels::ChannelMessenger& messenger)
      : FakeNative(messenger, audio_kit::client::kPlayerChannel) {}

  std::map<std::string, QByteArray> written;
  std::vector<std::string> started;

 protected:
  void onCall(const MethodCall& call) override {
    const ChannelMap* args = channels::asStringKeyedMap(call.arguments);
    const std::string id = args ? channels::getString(*args, "id").value_or("") : "";
    if (call.method == "start") started.push_back(id);
    if (call.method == "writeData") {
      if (const auto* data = channels::getBytes(*args, "data")) {
        written[id].append(reinterpret_cast<const char*>(data->data()),
                           static_cast<qsizetype>(data->size()));
      }
    }
    if (call.method == "writeDone") {
      const std::int64_t frames = written[id].size() / 2;
      channel.invokeMethod("onFrameProgress", ChannelMap{{"id", id}, {"framePosition", frames}});
    }
  }
};

// Silence of `samples` 16-bit samples.
inline QByteArray pcmSamples(qsizetype samples) { return QByteArray(samples * 2, '\0'); }

}  // namespace solvane::app::testing
