#include "toolkit/core/save_file.h"

#include <cerrno>
#include <cstring>

namespace solvane {

std::optional<QString> writeAndCommit(QSaveFile& file, const QByteArray& bytes) {
  errno = 0;
  if (file.write(bytes) != bytes.size() || !file.flush()) {
    // A write cut short carries no reason of its own in the file; the system's is in errno.
    const int reason = errno;
    const QString why =
        reason != 0 ? QString::fromLocal8Bit(std::strerror(reason)) : file.errorString();
    file.cancelWriting();
    return why;
  }
  if (!file.commit()) return file.errorString();
  return std::nullopt;
}

}  // namespace solvane
