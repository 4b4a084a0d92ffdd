#pragma once

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace solvane::audio_kit::testing {

// Whether the tests that need a sound server must run: with REQUIRE_PULSE=1 a missing
// device is a failure, elsewhere such tests are skipped.
inline bool soundRequired() {
  const char* flag = std::getenv("REQUIRE_PULSE");
  return flag != nullptr && std::strcmp(flag, "1") == 0;
}

inline bool haveSoundDevices() {
  return !QMediaDevices::audioOutputs().isEmpty() && !QMediaDevices::audioInputs().isEmpty();
}

}  // namespace solvane::audio_kit::testing

// Skips (or, when sound is required, fails) a test that needs PulseAudio devices.
#define SOLVANE_REQUIRE_SOUND()                                                      \
  do {                                                                               \
    if (!::solvane::audio_kit::testing::haveSoundDevices()) {                        \
      if (::solvane::audio_kit::testing::soundRequired()) {                          \
        FAIL() << "REQUIRE_PULSE=1 but the sound server offers no devices";          \
      }                                                                              \
      GTEST_SKIP() << "no sound server (source scripts/pulse-test-env to run this)"; \
    }                                                                                \
  } while (false)
