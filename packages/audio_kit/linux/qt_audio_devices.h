#pragma once

#include "packages/audio_kit/linux/audio_backend.h"

#include <QAudio>
#include <QAudioFormat>

#include <string>

namespace solvane::audio_kit {

// The engine's description of a device failure, as the channels report it.
std::string audioErrorText(QAudio::Error error);

QAudioFormat toQAudioFormat(StreamFormat format);

}  // namespace solvane::audio_kit
