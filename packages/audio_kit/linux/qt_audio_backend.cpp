/*
 * Opens playback and capture devices on one audio thread. Each request is posted there, builds a
 * runner parented to `home_`, starts it, and gives `done` either a handle sharing state with the
 * runner or the error. When the request cannot be posted, `done` gets an error directly on the
 * caller's thread.
 */
#include "packages/audio_kit/linux/qt_audio_backend.h"

#include "packages/audio_kit/linux/qt_capture_source.h"
#include "packages/audio_kit/linux/qt_pcm_output.h"

namespace solvane::audio_kit {

QtAudioBackend::QtAudioBackend(Devices devices)
    : devices_(std::move(devices)), home_(new QObject), poster_(home_) {
  thread_.setObjectName(QStringLiteral("audio"));
  // Moving works because `home_` has no parent; runners created under it must be made on the same
  // thread.
  home_->moveToThread(&thread_);
  // The device objects are children of `home_` and are destroyed with it on their thread.
  QObject::connect(&thread_, &QThread::finished, home_, &QObject::deleteLater);
  thread_.start(QThread::HighPriority);
}

QtAudioBackend::~QtAudioBackend() {
  poster_.close();
  thread_.quit();
  // Destroying a QThread that still runs aborts the program, so the destructor blocks until the
  // loop has ended.
  thread_.wait();
}

void QtAudioBackend::openOutput(StreamFormat format, OutputOpened done) {
  const bool posted =
      poster_.post([home = home_, poster = poster_, id = devices_.outputId, format, done] {
        auto shared = std::make_shared<OutputShared>();
        auto* runner = new OutputRunner(format, shared, home);
        const VoidResult started = runner->start(id);
        if (started.isError()) {
          // Otherwise the failed runner would stay a child of `home_` until the thread ends.
          delete runner;
          done(Result<std::shared_ptr<PcmOutput>>::error(started.error()));
          return;
        }
        done(Result<std::shared_ptr<PcmOutput>>::ok(
            std::make_shared<QtPcmOutput>(shared, poster, format)));
      });
  if (!posted) {
    done(Result<std::shared_ptr<PcmOutput>>::error(
        makeAppError<AudioEngineError>("The audio engine has shut down")));
  }
}

void QtAudioBackend::openCapture(StreamFormat format, std::int64_t blockFrames, BlockSink blocks,
                                 CaptureOpened done) {
  const bool posted = poster_.post(
      [home = home_, poster = poster_, id = devices_.inputId, format, blockFrames, blocks, done] {
        auto shared = std::make_shared<CaptureShared>();
        auto* runner = new CaptureRunner(format, blockFrames, blocks, shared, home);
        const VoidResult started = runner->start(id);
        if (started.isError()) {
          delete runner;
          done(Result<std::shared_ptr<CaptureSource>>::error(started.error()));
          return;
        }
        done(Result<std::shared_ptr<CaptureSource>>::ok(
            std::make_shared<QtCaptureSource>(shared, poster)));
      });
  if (!posted) {
    done(Result<std::shared_ptr<CaptureSource>>::error(
        makeAppError<AudioEngineError>("The audio engine has shut down")));
  }
}

}  // namespace solvane::audio_kit
