#pragma once

#include "tests/support/fake_audio_native.h"

namespace solvane::app::testing {

using channels::ChannelMap;
using channels::ChannelValue;
using channels::MethodCall;
using channels::MethodReply;
using channels::MethodResult;

using solvane::testing::FakeNative;
using solvane::testing::FakePlayerNative;
using solvane::testing::FakeRecorderNative;
using solvane::testing::pcmSamples;

}  // namespace solvane::app::testing
