#include "tools/lesson_service/account_state_file.h"

#include "tools/lesson_service/account_directory.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace solvane::lesson {

bool AccountStateFile::load(AccountDirectory& accounts, QString* error) const {
  QFile file(path_);
  if (!file.exists()) return true;
  if (!file.open(QIODevice::ReadOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  if (file.size() > kMaxBytes) {
    if (error) *error = QStringLiteral("larger than %1 bytes").arg(kMaxBytes);
    return false;
  }
  const QByteArray text = file.readAll();
  const Json state = Json::parse(text.constBegin(), text.constEnd(), nullptr, false);
  if (state.is_discarded() || !state.is_object()) {
    if (error) *error = QStringLiteral("not a JSON object");
    return false;
  }
  return accounts.restoreState(state, error);
}

bool AccountStateFile::save(const AccountDirectory& accounts, QString* error) const {
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    if (error) *error = file.errorString();
    return false;
  }
  // Session tokens and passwords: for the owner's eyes only.
  file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  const std::string text = accounts.stateJson().dump(2) + '\n';
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace solvane::lesson
