#pragma once

#include "packages/audio_kit/linux/audio_backend.h"
#include "toolkit/channels/gui_poster.h"

#include <QElapsedTimer>
#include <QIODevice>
#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class QAudioSink;

namespace solvane::audio_kit {

class OutputRunner;

// What the scheduling threads and the audio thread share about one output.
struct OutputShared {
  struct Chunk {
    QByteArray data;
    qsizetype readPos = 0;
    std::int64_t endFrame = 0;  // stream frames up to the end of this chunk
    std::function<void()> played;
  };

  std::mutex mutex;
  bool stopped = false;
  std::deque<Chunk> waiting;  // not yet (fully) read by the sink
  std::deque<Chunk> handed;   // read by the sink, waiting for the played clock
  std::int64_t scheduledFrames = 0;
  OutputRunner* runner = nullptr;  // touched on the audio thread only
};

// The sink's data source: hands out the scheduled chunks in order.
class ChunkFeed final : public QIODevice {
  Q_OBJECT
  Q_DISABLE_COPY(ChunkFeed)

 public:
  ChunkFeed(std::shared_ptr<OutputShared> shared, qsizetype bytesPerFrame, QObject* parent);
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  std::shared_ptr<OutputShared> shared_;
  qsizetype bytesPerFrame_;
};

// The audio-thread half of an output: the sink, its feed and the played-clock watch.
class OutputRunner final : public QObject {
  Q_OBJECT
  Q_DISABLE_COPY(OutputRunner)

 public:
  OutputRunner(StreamFormat format, std::shared_ptr<OutputShared> shared, QObject* parent);
  ~OutputRunner() override;

  VoidResult start(const QByteArray& deviceId);
  void wake();  // new data after the sink ran dry
  void close();

 private:
  void checkPlayed();

  StreamFormat format_;
  std::shared_ptr<OutputShared> shared_;
  QAudioSink* sink_ = nullptr;
  ChunkFeed* feed_ = nullptr;
  QTimer clock_;
  qint64 lastProcessedUSecs_ = -1;
  QElapsedTimer sinceClockMoved_;
};

// The thread-safe handle that players hold.
class QtPcmOutput final : public PcmOutput {
 public:
  QtPcmOutput(std::shared_ptr<OutputShared> shared, channels::GuiPoster audioThread,
              StreamFormat format);
  ~QtPcmOutput() override;

  bool schedule(QByteArray pcm, std::function<void()> played) override;
  void stop() override;

 private:
  std::shared_ptr<OutputShared> shared_;
  channels::GuiPoster audioThread_;
  StreamFormat format_;
};

}  // namespace solvane::audio_kit
