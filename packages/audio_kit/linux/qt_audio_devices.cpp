/*
 * Turns device ids, stream formats and error codes into what the capture and output runners need
 * to open a device or report a failure. Both lookups read Qt's device list and default anew on
 * each call and share one search, so input and output treat empty and unknown ids alike.
 */
#include "packages/audio_kit/linux/qt_audio_devices.h"

#include <QMediaDevices>

namespace solvane::audio_kit {

std::string audioErrorText(QAudio::Error error) {
  switch (error) {
    // Reached when a start finds the device stopped with no error recorded, so the caller still
    // gets a text.
    case QAudio::NoError: return "The audio device stopped unexpectedly";
    case QAudio::OpenError: return "The audio device could not be opened";
    case QAudio::IOError:
      return "An error occurred while reading from or writing to the audio device";
    case QAudio::UnderrunError: return "The audio device ran out of data";
    case QAudio::FatalError: return "A non-recoverable error occurred in the audio device";
  }
  return "Unknown audio device error";
}

QAudioFormat toQAudioFormat(StreamFormat format) {
  QAudioFormat f;
  f.setSampleRate(static_cast<int>(format.sampleRate));
  f.setChannelCount(static_cast<int>(format.channelCount));
  f.setSampleFormat(QAudioFormat::Int16);
  return f;
}

namespace {

std::optional<QAudioDevice> findDevice(const QList<QAudioDevice>& devices,
                                       const QAudioDevice& fallback, const QByteArray& id) {
  if (devices.isEmpty()) return std::nullopt;
  // If Qt reports a null default, the first listed device stands in for it.
  if (id.isEmpty()) return fallback.isNull() ? devices.front() : fallback;
  for (const QAudioDevice& device : devices) {
    if (device.id() == id) return device;
  }
  // An unknown id gives none, not the default, so start fails instead of opening another device.
  return std::nullopt;
}

}  // namespace

std::optional<QAudioDevice> findOutputDevice(const QByteArray& id) {
  return findDevice(QMediaDevices::audioOutputs(), QMediaDevices::defaultAudioOutput(), id);
}

std::optional<QAudioDevice> findInputDevice(const QByteArray& id) {
  return findDevice(QMediaDevices::audioInputs(), QMediaDevices::defaultAudioInput(), id);
}

}  // namespace solvane::audio_kit
