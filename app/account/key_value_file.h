#pragma once

#include "toolkit/core/result.h"

#include <QString>
#include <QStringList>

#include <map>
#include <optional>
#include <variant>

namespace solvane::app {

// A small typed key-value store in one JSON file: each key holds a text or a list of texts,
// and the two never mix (reading a list as a text fails). The file is read once, on first
// use; every change rewrites it atomically (the old file stays whole until the new one is
// complete) with permissions 0600 in a 0700 directory.
class KeyValueFile final {
 public:
  using Value = std::variant<QString, QStringList>;

  explicit KeyValueFile(QString path);
  KeyValueFile(const KeyValueFile&) = delete;
  KeyValueFile& operator=(const KeyValueFile&) = delete;

  // preferences.json in the application's configuration folder.
  static QString defaultPath();

  const QString& path() const { return path_; }

  Result<std::optional<Value>> read(const QString& key);
  // None removes the key. Nothing changes, in memory or on disk, when the write fails.
  VoidResult write(const QString& key, std::optional<Value> value);

 private:
  VoidResult ensureLoaded();

  QString path_;
  bool loaded_ = false;
  std::map<QString, Value> values_;
  // Insertion order of keys as first seen, so the file keeps a stable layout.
  QStringList order_;
};

}  // namespace solvane::app
