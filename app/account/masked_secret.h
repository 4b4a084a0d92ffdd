#pragma once

#include <QString>

namespace solvane::app {

// How a secret (a token, a client id) is shown to the pupil: "******" and the value's last eight
// characters, so that two values can be told apart without either being readable; "******" alone
// for a value of eight characters or fewer.
QString maskedSecret(const QString& secret);

}  // namespace solvane::app
