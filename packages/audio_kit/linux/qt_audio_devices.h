#pragma once

#include "packages/audio_kit/linux/audio_backend.h"

#include <QAudio>
#include <QAudioDevice>
#include <QAudioFormat>

#include <optional>
#include <string>

namespace solvane::audio_kit {

// The engine's description of a device failure, as the channels report it.
std::string audioErrorText(QAudio::Error error);

QAudioFormat toQAudioFormat(StreamFormat format);

// The device with this id, or the default one for an empty id; none when the sound server
// offers no such device.
std::optional<QAudioDevice> findOutputDevice(const QByteArray& id);
std::optional<QAudioDevice> findInputDevice(const QByteArray& id);

}  // namespace solvane::audio_kit
