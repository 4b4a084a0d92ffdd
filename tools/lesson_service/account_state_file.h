#pragma once

#include <QString>

namespace solvane::lesson {

class AccountDirectory;

// The accounts, sessions and SMS codes of the service kept in a file of its own, so that a
// restarted service still knows the pupils it signed in. The file is JSON, written atomically
// and readable by its owner only.
class AccountStateFile final {
 public:
  static constexpr qint64 kMaxBytes = 16 * 1024 * 1024;
  static constexpr int kMaxNesting = 16;

  explicit AccountStateFile(QString path) : path_(std::move(path)) {}

  const QString& path() const { return path_; }

  // Takes the file's state into `accounts`. A file that does not exist yet leaves them as they
  // are; one that cannot be read or is malformed is refused with `error` set, and left as it is.
  bool load(AccountDirectory& accounts, QString* error) const;
  bool save(const AccountDirectory& accounts, QString* error) const;

 private:
  QString path_;
};

}  // namespace solvane::lesson
