/*
 * Moves an AccountDirectory's state between memory and a JSON file. Loading checks the size, then
 * the nesting, then the overall shape, and leaves the individual fields to restoreState(). Saving
 * writes the whole state afresh each time and replaces the file only once all of it is written.
 */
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
  // Checked before readAll(), so an oversized file is never brought into memory.
  if (file.size() > kMaxBytes) {
    if (error) *error = QStringLiteral("larger than %1 bytes").arg(kMaxBytes);
    return false;
  }
  const QByteArray text = file.readAll();
  // The state nests three levels; a value nested deeper is never built, as copying or printing
  // it would take a level of the stack each.
  bool tooDeep = false;
  const Json::parser_callback_t bounded = [&tooDeep](int depth, Json::parse_event_t event,
                                                     Json& /*parsed*/) {
    const bool opens =
        event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    // The outermost object opens at depth 0, so depths 0 to 15 make up the 16 levels allowed and
    // an opening at depth 16 is refused. The flag then stays set, and everything after it is
    // rejected too.
    if (opens && depth >= kMaxNesting) tooDeep = true;
    return !tooDeep;
  };
  const Json state = Json::parse(text.constBegin(), text.constEnd(), bounded, false);
  // Tested before the shape, since rejected values can also leave the result discarded and would
  // be reported as "not a JSON object".
  if (tooDeep) {
    if (error) *error = QStringLiteral("nested deeper than %1 levels").arg(kMaxNesting);
    return false;
  }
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
  // A short write counts as a failure, and commit() is then not reached. Without a commit
  // QSaveFile drops its temporary file, so the previous state file survives.
  if (file.write(text.data(), static_cast<qint64>(text.size())) !=
          static_cast<qint64>(text.size()) ||
      !file.commit()) {
    if (error) *error = file.errorString();
    return false;
  }
  return true;
}

}  // namespace solvane::lesson
