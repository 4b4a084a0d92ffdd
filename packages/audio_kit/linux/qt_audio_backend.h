#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "toolkit/channels/gui_poster.h"

#include <QThread>

#include <memory>

namespace solvane::audio_kit {

// The audio engine on Qt Multimedia: every QAudioSink and QAudioSource lives on one audio
// thread owned by this object, so a busy GUI thread never starves the devices. Outputs play
// in pull mode and report a chunk once the sink's played clock has passed its end; captures
// are re-blocked into exact block sizes. The audio thread never waits on the GUI thread.
class QtAudioBackend final : public AudioBackend {
 public:
  // Which devices to open, by id; empty ids mean the sound server's defaults.
  struct Devices {
    QByteArray outputId;
    QByteArray inputId;
  };

  explicit QtAudioBackend(Devices devices = {});
  ~QtAudioBackend() override;
  QtAudioBackend(const QtAudioBackend&) = delete;
  QtAudioBackend& operator=(const QtAudioBackend&) = delete;

  void openOutput(StreamFormat format, OutputOpened done) override;
  void openCapture(StreamFormat format, std::int64_t blockFrames, BlockSink blocks,
                   CaptureOpened done) override;

 private:
  Devices devices_;
  QThread thread_;
  QObject* home_;  // lives on the audio thread; parent of every device object
  channels::GuiPoster poster_;
};

}  // namespace solvane::audio_kit
