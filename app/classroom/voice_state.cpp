/*
 * Maps voice states and press sources to fixed text that includes the enum's name.
 */
#include "app/classroom/voice_state.h"

namespace solvane::app {

std::string voiceInteractorStateText(VoiceInteractorState state) {
  switch (state) {
    case VoiceInteractorState::idle: return "VoiceInteractorState.idle";
    case VoiceInteractorState::talking: return "VoiceInteractorState.talking";
    case VoiceInteractorState::processing: return "VoiceInteractorState.processing";
    case VoiceInteractorState::responding: return "VoiceInteractorState.responding";
  }
  // Reached only when the value matches none of the four enumerators, since each case returns.
  return "VoiceInteractorState.unknown";
}

std::string inputSourceText(InputSource source) {
  // Any value other than keyboard gives the touch text.
  return source == InputSource::keyboard ? "InputSource.keyboard" : "InputSource.touch";
}

}  // namespace solvane::app
