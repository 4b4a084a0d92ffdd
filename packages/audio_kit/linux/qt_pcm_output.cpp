/*
 * Plays scheduled PCM chunks through an audio sink and calls each chunk's callback once the device
 * clock has reached its end. A chunk enters waiting in schedule, moves to handed when ChunkFeed
 * has copied its last byte, and leaves when the runner's timer finds its end frame played. The
 * deques and the frame count are guarded by the mutex in OutputShared, because chunks may be
 * scheduled from other threads than the one the runner lives on. Stopping empties both deques and
 * then posts the runner's deletion to the audio thread.
 */
#include "packages/audio_kit/linux/qt_pcm_output.h"

#include "packages/audio_kit/linux/qt_audio_devices.h"

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include <cstring>
#include <vector>

namespace solvane::audio_kit {

namespace {

constexpr int kClockCheckMs = 20;
// When the sink has run dry and its clock stands still this long, whatever it took is
// counted as played, so a device that stops advancing cannot hold a reply open for ever.
constexpr qint64 kStalledClockMs = 2000;

}  // namespace

ChunkFeed::ChunkFeed(std::shared_ptr<OutputShared> shared, qsizetype bytesPerFrame, QObject* parent)
    : QIODevice(parent), shared_(std::move(shared)), bytesPerFrame_(bytesPerFrame) {}

// Sums the unread part of each waiting chunk and adds the base class's count, which covers bytes
// QIODevice has buffered itself.
qint64 ChunkFeed::bytesAvailable() const {
  std::lock_guard lock(shared_->mutex);
  qint64 total = 0;
  for (const auto& chunk : shared_->waiting) total += chunk.data.size() - chunk.readPos;
  return total + QIODevice::bytesAvailable();
}

// Fills the request from as many chunks as it takes. Asked for 4097 bytes at 2 bytes a frame, it
// copies at most 4096; with nothing waiting it returns 0.
qint64 ChunkFeed::readData(char* data, qint64 maxSize) {
  // Whole frames only, so the played clock and the chunk ends stay aligned.
  maxSize -= maxSize % bytesPerFrame_;
  std::lock_guard lock(shared_->mutex);
  qint64 copied = 0;
  while (copied < maxSize && !shared_->waiting.empty()) {
    auto& chunk = shared_->waiting.front();
    const qint64 n = std::min<qint64>(maxSize - copied, chunk.data.size() - chunk.readPos);
    std::memcpy(data + copied, chunk.data.constData() + chunk.readPos, static_cast<size_t>(n));
    copied += n;
    chunk.readPos += n;
    if (chunk.readPos == chunk.data.size()) {
      // The chunk moves on whole because its end frame and callback are still needed; being read
      // by the sink does not yet mean being heard.
      shared_->handed.push_back(std::move(chunk));
      shared_->waiting.pop_front();
    }
  }
  return copied;
}

OutputRunner::OutputRunner(StreamFormat format, std::shared_ptr<OutputShared> shared,
                           QObject* parent)
    : QObject(parent), format_(format), shared_(std::move(shared)), clock_(this) {
  shared_->runner = this;
  clock_.setInterval(kClockCheckMs);
  connect(&clock_, &QTimer::timeout, this, &OutputRunner::checkPlayed);
}

OutputRunner::~OutputRunner() {
  close();
  shared_->runner = nullptr;
}

VoidResult OutputRunner::start(const QByteArray& deviceId) {
  const std::optional<QAudioDevice> found = findOutputDevice(deviceId);
  if (!found) return VoidResult::error(makeAppError<AudioEngineError>("No audio output device"));
  const QAudioDevice& device = *found;
  const QAudioFormat format = toQAudioFormat(format_);
  if (!device.isFormatSupported(format)) {
    return VoidResult::error(
        makeAppError<AudioEngineError>("The audio device does not support the stream format"));
  }
  sink_ = new QAudioSink(device, format, this);
  feed_ = new ChunkFeed(shared_, static_cast<qsizetype>(format_.bytesPerFrame()), this);
  // The feed has to be open for reading before the sink starts to pull from it.
  feed_->open(QIODevice::ReadOnly);
  sink_->start(feed_);
  if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
    const std::string text = audioErrorText(sink_->error());
    close();
    return VoidResult::error(makeAppError<AudioEngineError>(text));
  }
  // The stall time is measured from here until the clock first moves.
  sinceClockMoved_.start();
  clock_.start();
  return VoidResult::ok();
}

void OutputRunner::wake() {
  // Emitted by hand, since appending to the waiting deque gives the sink no signal of its own.
  if (feed_ != nullptr) emit feed_->readyRead();
}

void OutputRunner::close() {
  clock_.stop();
  // The sink goes before the feed, because it reads from the feed until it is stopped.
  if (sink_ != nullptr) {
    sink_->stop();
    delete sink_;
    sink_ = nullptr;
  }
  if (feed_ != nullptr) {
    feed_->close();
    delete feed_;
    feed_ = nullptr;
  }
}

void OutputRunner::checkPlayed() {
  if (sink_ == nullptr) return;
  const qint64 processed = sink_->processedUSecs();
  // The last value starts at -1, so even a first reading of 0 counts as movement and restarts the
  // stall timer.
  if (processed != lastProcessedUSecs_) {
    lastProcessedUSecs_ = processed;
    sinceClockMoved_.restart();
  }
  // At 24000 frames a second, 1500000 microseconds make 36000 frames, so with the tolerance below
  // a chunk ending at frame 36001 counts as played and one ending at 36002 does not.
  const std::int64_t playedFrames = processed * format_.sampleRate / 1000000;
  // Callbacks are collected under the lock and run after its release, so a callback can call
  // schedule or stop without locking the mutex twice.
  std::vector<std::function<void()>> done;
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    // Data still waiting or an active sink rules out a stall. Once stalled, the loop below
    // releases the handed chunks whatever their end frames.
    const bool stalled = shared_->waiting.empty() && sink_->state() != QAudio::ActiveState &&
                         sinceClockMoved_.elapsed() > kStalledClockMs;
    // One frame of tolerance for the clock's rounding.
    while (!shared_->handed.empty() &&
           (stalled || shared_->handed.front().endFrame <= playedFrames + 1)) {
      done.push_back(std::move(shared_->handed.front().played));
      shared_->handed.pop_front();
    }
  }
  for (auto& played : done) {
    if (played) played();
  }
}

QtPcmOutput::QtPcmOutput(std::shared_ptr<OutputShared> shared, channels::GuiPoster audioThread,
                         StreamFormat format)
    : shared_(std::move(shared)), audioThread_(std::move(audioThread)), format_(format) {}

QtPcmOutput::~QtPcmOutput() { stop(); }

// Returns false after stop, and then the callback is never called. The PCM must hold whole frames,
// as the end frame comes from a division by the frame size.
bool QtPcmOutput::schedule(QByteArray pcm, std::function<void()> played) {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return false;
    // End frames count from the start of the stream: chunks of 480 and 960 frames end at 480 and
    // 1440.
    shared_->scheduledFrames += pcm.size() / format_.bytesPerFrame();
    shared_->waiting.push_back(
        OutputShared::Chunk{std::move(pcm), 0, shared_->scheduledFrames, std::move(played)});
  }
  audioThread_.post([shared = shared_] {
    // The runner is looked up inside the task because that pointer belongs to the audio thread,
    // and it may be gone by then.
    if (shared->runner != nullptr) shared->runner->wake();
  });
  return true;
}

void QtPcmOutput::stop() {
  {
    std::lock_guard lock(shared_->mutex);
    if (shared_->stopped) return;
    shared_->stopped = true;
    // The callbacks of dropped chunks are discarded without being called.
    shared_->waiting.clear();
    shared_->handed.clear();
  }
  audioThread_.post([shared = shared_] { delete shared->runner; });
}

}  // namespace solvane::audio_kit
