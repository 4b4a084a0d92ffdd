#pragma once

#include "packages/audio_kit/linux/audio_backend.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace solvane::audio_kit::testing {

// Tells a stream's owner what happened to its device, from a thread of its own as a device
// would.
inline void tellOpened(const StreamEvents& events) {
  std::thread([&] { events.opened(); }).join();
}
inline void tellFailed(const StreamEvents& events, const std::string& message) {
  std::thread([&] { events.failed(makeAppError<AudioEngineError>(message)); }).join();
}

// An output that records what it is given; the test decides when chunks have played.
class FakeOutput final : public PcmOutput {
 public:
  explicit FakeOutput(StreamEvents streamEvents) : events(std::move(streamEvents)) {}
  bool schedule(QByteArray pcm, std::function<void()> onPlayed) override {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    chunks.push_back(pcm);
    completions.push_back(std::move(onPlayed));
    return true;
  }
  void stop() override {
    std::lock_guard lock(mutex);
    stopped = true;
    completions.clear();
  }
  std::vector<QByteArray> scheduled() {
    std::lock_guard lock(mutex);
    return chunks;
  }
  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
  // Runs the next pending completion on a thread of its own, as a device would.
  bool playNext() {
    std::function<void()> next;
    {
      std::lock_guard lock(mutex);
      if (played >= completions.size()) return false;
      next = completions[played++];
    }
    std::thread(next).join();
    return true;
  }
  // The device went away: the output ends.
  void fail(const std::string& message) {
    stop();
    tellFailed(events, message);
  }

  StreamEvents events;
  std::mutex mutex;
  std::vector<QByteArray> chunks;
  std::vector<std::function<void()>> completions;
  std::size_t played = 0;
  bool stopped = false;
};

class FakeCapture final : public CaptureSource {
 public:
  FakeCapture(AudioBackend::BlockSink blockSink, StreamEvents streamEvents)
      : sink(std::move(blockSink)), events(std::move(streamEvents)) {}
  void stop() override {
    std::lock_guard lock(mutex);
    stopped = true;
  }
  // Delivers one block from another thread, as a device would; nothing after stop.
  void deliver(CaptureBlock block) {
    std::thread([this, block]() mutable {
      std::lock_guard lock(mutex);
      if (!stopped) sink(std::move(block));
    }).join();
  }
  bool isStopped() {
    std::lock_guard lock(mutex);
    return stopped;
  }
  void fail(const std::string& message) {
    stop();
    tellFailed(events, message);
  }

  std::mutex mutex;
  AudioBackend::BlockSink sink;
  StreamEvents events;
  bool stopped = false;
};

// Opens fakes that report their device open at once (unless `openAtOnce` is false: the test
// tells them), or fail with `outputFailure` / `captureFailure`. `connected` is what the
// backend says about the sound server.
class FakeAudioBackend final : public AudioBackend {
 public:
  bool isConnected() const override { return connected; }

  std::shared_ptr<PcmOutput> openOutput(StreamFormat format, StreamEvents events) override {
    outputFormats.push_back(format);
    auto output = std::make_shared<FakeOutput>(events);
    outputs.push_back(output);
    if (outputFailure) {
      output->fail(*outputFailure);
    } else if (openAtOnce) {
      tellOpened(events);
    }
    return output;
  }

  std::shared_ptr<CaptureSource> openCapture(StreamFormat format, std::int64_t blockFrames,
                                             BlockSink blocks, StreamEvents events) override {
    captureFormats.push_back(format);
    captureBlockFrames.push_back(blockFrames);
    auto capture = std::make_shared<FakeCapture>(blocks, events);
    captures.push_back(capture);
    if (captureFailure) {
      capture->fail(*captureFailure);
    } else if (openAtOnce) {
      tellOpened(events);
    }
    return capture;
  }

  bool connected = true;
  bool openAtOnce = true;
  std::optional<std::string> outputFailure;
  std::optional<std::string> captureFailure;
  std::vector<StreamFormat> outputFormats;
  std::vector<StreamFormat> captureFormats;
  std::vector<std::int64_t> captureBlockFrames;
  std::vector<std::shared_ptr<FakeOutput>> outputs;
  std::vector<std::shared_ptr<FakeCapture>> captures;
};

}  // namespace solvane::audio_kit::testing
