#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "toolkit/channels/gui_poster.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <mutex>

class QAudioSource;
class QIODevice;

namespace solvane::audio_kit {

class CaptureRunner;

// What the GUI thread and the audio thread share about one capture.
struct CaptureShared {
  std::mutex mutex;  // held while a block is delivered, so `stop` waits for a delivery
  bool stopped = false;
  CaptureRunner* runner = nullptr;  // touched on the audio thread only
};

// The audio-thread half of a capture: a push-mode source on the default input whose reads
// are cut into blocks of exactly `blockFrames` frames.
class CaptureRunner final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(CaptureRunner)

 public:
  CaptureRunner(StreamFormat format, std::int64_t blockFrames, AudioBackend::BlockSink blocks,
                std::shared_ptr<CaptureShared> shared, QObject* parent);
  ~CaptureRunner() override;

  VoidResult start(const QByteArray& deviceId);
  void close();

 private:
  void readAvailable();

  StreamFormat format_;
  qsizetype blockBytes_;
  AudioBackend::BlockSink blocks_;
  std::shared_ptr<CaptureShared> shared_;
  QAudioSource* source_ = nullptr;
  QIODevice* io_ = nullptr;
  QByteArray pending_;
};

class QtCaptureSource final : public CaptureSource {
 public:
  QtCaptureSource(std::shared_ptr<CaptureShared> shared, channels::GuiPoster audioThread)
      : shared_(std::move(shared)), audioThread_(std::move(audioThread)) {}
  ~QtCaptureSource() override { stop(); }

  void stop() override;

 private:
  std::shared_ptr<CaptureShared> shared_;
  channels::GuiPoster audioThread_;
};

}  // namespace solvane::audio_kit
