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

// An output that records what it is given; the test decides when chunks have played.
class FakeOutput final : public PcmOutput {
 public:
  bool schedule(QByteArray pcm, std::function<void()> played) override {
    std::lock_guard lock(mutex);
    if (stopped) return false;
    chunks.push_back(pcm);
    completions.push_back(std::move(played));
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

  std::mutex mutex;
  std::vector<QByteArray> chunks;
  std::vector<std::function<void()>> completions;
  std::size_t played = 0;
  bool stopped = false;
};

class FakeCapture final : public CaptureSource {
 public:
  explicit FakeCapture(AudioBackend::BlockSink sink) : sink(std::move(sink)) {}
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

  std::mutex mutex;
  AudioBackend::BlockSink sink;
  bool stopped = false;
};

// Opens fakes at once, or fails with `failure`, or (when `deferOpens` for captures and
// `deferOutputOpens` for outputs) holds each open until the test completes it.
class FakeAudioBackend final : public AudioBackend {
 public:
  void openOutput(StreamFormat format, OutputOpened done) override {
    outputFormats.push_back(format);
    auto open = [this, done] {
      if (outputFailure) {
        done(Result<std::shared_ptr<PcmOutput>>::error(
            makeAppError<AudioEngineError>(*outputFailure)));
        return;
      }
      auto output = std::make_shared<FakeOutput>();
      outputs.push_back(output);
      done(Result<std::shared_ptr<PcmOutput>>::ok(output));
    };
    if (deferOutputOpens) {
      pendingOutputOpens.push_back(open);
    } else {
      open();
    }
  }

  void openCapture(StreamFormat format, std::int64_t blockFrames, BlockSink blocks,
                   CaptureOpened done) override {
    captureFormats.push_back(format);
    captureBlockFrames.push_back(blockFrames);
    auto open = [this, blocks, done] {
      if (captureFailure) {
        done(Result<std::shared_ptr<CaptureSource>>::error(
            makeAppError<AudioEngineError>(*captureFailure)));
        return;
      }
      auto capture = std::make_shared<FakeCapture>(blocks);
      captures.push_back(capture);
      done(Result<std::shared_ptr<CaptureSource>>::ok(capture));
    };
    if (deferOpens) {
      pendingOpens.push_back(open);
    } else {
      open();
    }
  }

  std::optional<std::string> outputFailure;
  std::optional<std::string> captureFailure;
  bool deferOpens = false;
  std::vector<std::function<void()>> pendingOpens;
  bool deferOutputOpens = false;
  std::vector<std::function<void()>> pendingOutputOpens;
  std::vector<StreamFormat> outputFormats;
  std::vector<StreamFormat> captureFormats;
  std::vector<std::int64_t> captureBlockFrames;
  std::vector<std::shared_ptr<FakeOutput>> outputs;
  std::vector<std::shared_ptr<FakeCapture>> captures;
};

}  // namespace solvane::audio_kit::testing
