#pragma once

#include "app/account/sign_in_ticket.h"
#include "toolkit/core/result.h"

#include <QCoro/QCoroTask>

namespace solvane::app {

class AuthRepository;
class HuaweiLoginService;

// Signs in with a Huawei account: the kit's authorization, then the login with it. Answers
// true when signed in and false when the pupil cancelled in the kit. Another error of the kit
// comes back as a plain error naming its code and message; anything else (the login's own
// failure, a missing kit, a malformed answer) comes back unchanged. A ticket withdrawn while the
// kit asks the pupil sends no login (the account store's SignInWithdrawnException). Both
// services must outlive the returned task.
QCoro::Task<Result<bool>> signInWithHuawei(HuaweiLoginService& huawei, AuthRepository& auth,
                                           SignInTicket ticket = {});

}  // namespace solvane::app
