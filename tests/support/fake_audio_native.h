#pragma once

#include "packages/audio_kit/client/audio_channels.h"
#include "toolkit/channels/channel_args.h"
#include "toolkit/channels/method_channel.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace solvane::testing {

// The native end of one channel as the audio (or permission) plug-in's would answer it: records
// every call, answers with a canned reply per method (success by default), and can hold a
// method's answers until the test lets them go. Tests and benchmarks share it.
class FakeNative {
 public:
  FakeNative(channels::ChannelMessenger& messenger, const char* name)
      : channel(messenger, name, channels::ChannelSide::host) {
    channel.setMethodCallHandler(
        [this](const channels::MethodCall& call, channels::MethodResult result) {
          if (seen) seen(call);
          calls.push_back(call);
          onCall(call);
          if (held_.count(call.method) != 0) {
            heldResults_.emplace(call.method, result);
            return;
          }
          const auto it = replies.find(call.method);
          result.reply(it != replies.end() ? it->second : channels::MethodReply::success());
        });
  }
  virtual ~FakeNative() = default;
  FakeNative(const FakeNative&) = delete;
  FakeNative& operator=(const FakeNative&) = delete;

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
  void hold(const std::string& method) { held_.insert(method); }
  // Whether an answer to `method` is being held.
  bool holding(const std::string& method) const { return heldResults_.count(method) != 0; }
  // Answers the held calls of `method` with `reply` and answers later ones at once again.
  void release(const std::string& method,
               channels::MethodReply reply = channels::MethodReply::success()) {
    held_.erase(method);
    auto range = heldResults_.equal_range(method);
    for (auto it = range.first; it != range.second; ++it) it->second.reply(reply);
    heldResults_.erase(method);
  }

  // Reports how far the native player `id` has played.
  void reportProgress(const std::string& id, std::int64_t framePosition) {
    channel.invokeMethod("onFrameProgress",
                         channels::ChannelMap{{"id", id}, {"framePosition", framePosition}});
  }

  channels::MethodChannel channel;
  std::vector<channels::MethodCall> calls;
  std::map<std::string, channels::MethodReply> replies;
  // Told of every call as it arrives, before anything else is done with it.
  std::function<void(const channels::MethodCall&)> seen;

 protected:
  virtual void onCall(const channels::MethodCall&) {}

 private:
  std::set<std::string> held_;
  std::multimap<std::string, channels::MethodResult> heldResults_;
};

// The microphone: the test pushes what it "captures".
class FakeRecorderNative final : public FakeNative {
 public:
  explicit FakeRecorderNative(channels::ChannelMessenger& messenger)
      : FakeNative(messenger, audio_kit::client::kRecorderChannel) {}

  void capture(const QByteArray& pcm) {
    channel.invokeMethod("onDataCaptured",
                         channels::ChannelMap{{"data", channels::ChannelValue::fromBytes(pcm)}});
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
  void onCall(const channels::MethodCall& call) override {
    const channels::ChannelMap* args = channels::asStringKeyedMap(call.arguments);
    const std::string id = args ? channels::getString(*args, "id").value_or("") : "";
    if (call.method == "start") started.push_back(id);
    if (call.method == "writeData") {
      if (const auto* data = args ? channels::getBytes(*args, "data") : nullptr) {
        written[id].append(reinterpret_cast<const char*>(data->data()),
                           static_cast<qsizetype>(data->size()));
      }
    }
    if (call.method == "writeDone") reportProgress(id, written[id].size() / 2);
  }
};

// Silence of `samples` 16-bit samples.
inline QByteArray pcmSamples(qsizetype samples) { return QByteArray(samples * 2, '\0'); }

}  // namespace solvane::testing
