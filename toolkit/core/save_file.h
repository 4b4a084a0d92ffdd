#pragma once

#include <QByteArray>
#include <QSaveFile>
#include <QString>

#include <optional>

namespace solvane {

// Writes `bytes` into the open `file` and commits it: the new content replaces the old file only
// when every byte reached the disk. Returns why it failed, or nothing; on failure nothing is
// committed and the old file stays as it was. (QSaveFile::commit alone does not notice a flush
// cut short on closing, so a full disk would leave a truncated file in place of a whole one.)
std::optional<QString> writeAndCommit(QSaveFile& file, const QByteArray& bytes);

}  // namespace solvane
