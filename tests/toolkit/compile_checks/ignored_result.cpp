// Must not compile: an outcome that nobody looks at hides a failure.
#include "toolkit/core/result.h"

solvane::Result<int> parsedCount();
solvane::VoidResult savedBoard();

void dropsOutcomes() {
  parsedCount();
  savedBoard();
}
