/*
 * Records 16-bit PCM from an input device and delivers it as float blocks of one fixed size.
 * CaptureRunner opens the device, gathers arriving bytes and passes on the full blocks;
 * QtCaptureSource sets the stop flag and posts the runner's deletion to the audio thread. They
 * share one CaptureShared, whose mutex is held during delivery, so no block is delivered once stop
 * has returned.
 */
#include "packages/audio_kit/linux/qt_capture_source.h"

#include "packages/audio_kit/linux/pcm_convert.h"
#include "packages/audio_kit/linux/qt_audio_devices.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QMediaDevices>

namespace solvane::audio_kit {

CaptureRunner::CaptureRunner(StreamFormat format, std::int64_t blockFrames,
                             AudioBackend::BlockSink blocks, std::shared_ptr<CaptureShared> shared,
                             QObject* parent)
    : QObject(parent),
      format_(format),
      blockBytes_(static_cast<qsizetype>(blockFrames * format.bytesPerFrame())),
      blocks_(std::move(blocks)),
      shared_(std::move(shared)) {
  shared_->runner = this;
}

CaptureRunner::~CaptureRunner() {
  close();
  shared_->runner = nullptr;
}

VoidResult CaptureRunner::start(const QByteArray& deviceId) {
  const std::optional<QAudioDevice> found = findInputDevice(deviceId);
  if (!found) return VoidResult::error(makeAppError<AudioEngineError>("No audio input device"));
  const QAudioDevice& device = *found;
  const QAudioFormat format = toQAudioFormat(format_);
  // The sound server converts rate and channels; a device that cannot deliver the capture
  // format has no converter here.
  if (!device.isFormatSupported(format)) {
    return VoidResult::error(makeAppError<AudioEngineError>("Failed to create audio converter"));
  }
  source_ = new QAudioSource(device, format, this);
  io_ = source_->start();
  if (io_ == nullptr || source_->error() != QAudio::NoError ||
      source_->state() == QAudio::StoppedState) {
    // Read the error before close, which deletes source_.
    const std::string text = audioErrorText(source_->error());
    close();
    return VoidResult::error(makeAppError<AudioEngineError>(text));
  }
  connect(io_, &QIODevice::readyRead, this, &CaptureRunner::readAvailable);
  return VoidResult::ok();
}

void CaptureRunner::readAvailable() {
  if (io_ == nullptr) return;
  const QByteArray data = io_->readAll();
  if (data.isEmpty()) return;
  pending_.append(data);
  qsizetype offset = 0;
  // With a block size of 3200 and 7000 bytes pending, two blocks go out and 600 bytes wait for the
  // next read.
  while (pending_.size() - offset >= blockBytes_) {
    CaptureBlock block = int16ToFloat(pending_.mid(offset, blockBytes_));
    offset += blockBytes_;
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    // Runs under the lock, so the sink must not call stop on this capture: the mutex is not
    // recursive.
    blocks_(std::move(block));
  }
  pending_.remove(0, offset);
}

void CaptureRunner::close() {
  if (source_ != nullptr) {
    source_->stop();
    delete source_;
    source_ = nullptr;
    io_ = nullptr;
  }
  // A last partial block is dropped, not delivered short.
  pending_.clear();
}

void QtCaptureSource::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    shared_->stopped = true;
  }
  // The task holds its own reference to the shared state, which therefore outlives this handle.
  // Deleting a null runner does nothing.
  audioThread_.post([shared = shared_] { delete shared->runner; });
}

}  // namespace solvane::audio_kit
