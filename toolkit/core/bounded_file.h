#pragma once

#include "toolkit/core/app_error.h"
#include "toolkit/core/result.h"

#include <QByteArray>
#include <QString>

namespace solvane {

// Why a file could not be read whole. A path through something that is not a folder is missing.
enum class FileReadFailure { missing, notRegular, tooLarge, unreadable };

class FileReadError final : public AppError {
 public:
  FileReadError(FileReadFailure failure, std::string message)
      : failure_(failure), message_(std::move(message)) {}

  FileReadFailure failure() const { return failure_; }
  std::string toString() const override { return "FileSystemException: " + message_; }

 private:
  FileReadFailure failure_;
  std::string message_;
};

// Reads a whole file that is a regular file (a symbolic link is followed to one) of at most
// `maxBytes`. Anything else is refused without blocking or reading on: a FIFO (whose first read
// would wait for a writer forever), a device such as /dev/zero (endless), a folder (as
// `unreadable`: no reader should move a folder aside). A file that grows past the limit is
// refused after reading at most `maxBytes` + 1 bytes.
Result<QByteArray> readRegularFile(const QString& path, qint64 maxBytes);

}  // namespace solvane
