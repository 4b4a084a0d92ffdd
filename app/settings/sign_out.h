#pragma once

#include "app/account/auth_repository.h"

#include <QCoro/QCoroTask>

#include <functional>

namespace solvane::app {

// Waits, within its own bound, for the board's saves under way; handed in by the composition
// root (the settings know nothing of the board). Empty: nothing to wait for.
using BoardSavesWait = std::function<QCoro::Task<bool>()>;

// Signs the pupil out once the board's saves under way have landed (or their wait has passed),
// as the classroom's own logout does: the board is on disk, under the pupil's name, before the
// pupil goes. The repository outlives the pages that ask.
QCoro::Task<void> signOutAfterBoardSaves(AuthRepository* auth, BoardSavesWait waitForSaves);

}  // namespace solvane::app
