#include "toolkit/core/bounded_file.h"

#include "toolkit/core/file_descriptor.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace solvane {

namespace {

Result<QByteArray> failed(FileReadFailure failure, const QString& path, const std::string& why) {
  return Result<QByteArray>::error(makeAppError<FileReadError>(
      failure, "Cannot read file, path = '" + path.toStdString() + "' (" + why + ")"));
}

}  // namespace

Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes) {
  const QByteArray native = QFile::encodeName(path);
  // Without O_NONBLOCK, opening a FIFO waits for a writer.
  FileDescriptor fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) {
    const int error = errno;
    return failed(error == ENOENT || error == ENOTDIR ? FileReadFailure::missing
                                                      : FileReadFailure::unreadable,
                  path, std::strerror(error));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) {
    return failed(FileReadFailure::unreadable, path, std::strerror(errno));
  }
  // A folder is left to whoever put it there; anything else that is no file is set aside.
  if (S_ISDIR(info.st_mode)) return failed(FileReadFailure::unreadable, path, "a folder");
  if (!S_ISREG(info.st_mode)) return failed(FileReadFailure::notRegular, path, "not a file");
  if (info.st_size > maxBytes) {
    return failed(FileReadFailure::tooLarge, path,
                  "larger than " + std::to_string(maxBytes) + " bytes");
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);

  // The size may change while we read: never take more than one byte beyond the limit.
  QByteArray bytes;
  bytes.reserve(static_cast<qsizetype>(info.st_size) + 1);
  char chunk[64 * 1024];
  while (bytes.size() <= maxBytes) {
    const auto wanted = static_cast<std::size_t>(
        std::min<qint64>(static_cast<qint64>(sizeof chunk), maxBytes + 1 - bytes.size()));
    const ssize_t got = ::read(fd.get(), chunk, wanted);
    if (got < 0) {
      if (errno == EINTR) continue;
      return failed(FileReadFailure::unreadable, path, std::strerror(errno));
    }
    if (got == 0) return Result<QByteArray>::ok(std::move(bytes));
    bytes.append(chunk, static_cast<qsizetype>(got));
  }
  return failed(FileReadFailure::tooLarge, path,
                "larger than " + std::to_string(maxBytes) + " bytes");
}

}  // namespace solvane
