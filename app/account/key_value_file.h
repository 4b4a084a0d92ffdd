#pragma once

#include "toolkit/core/result.h"

#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <variant>

namespace solvane::app {

// A small typed key-value store in one JSON file: each key holds a text or a list of texts,
// and the two never mix (reading a list as a text fails). The file is read once, on first
// use; every change rewrites it atomically (the old file stays whole until the new one is
// complete) with permissions 0600 in a 0700 directory.
//
// An entry of any other JSON type (a newer version's flag, say) stays in the file as it is and
// fails only the read of its own key. A file that cannot be taken as a whole (not JSON, not an
// object, larger than kMaxFileSize, not a regular file) is moved aside once, with a log line,
// and the store starts empty.
class KeyValueFile final {
 public:
  using Value = std::variant<QString, QStringList>;

  static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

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
  // An entry this store does not read, kept to be written back unchanged.
  struct Foreign {
    nlohmann::ordered_json json;
  };
  using Stored = std::variant<QString, QStringList, Foreign>;

  VoidResult ensureLoaded();
  VoidResult setAside(const std::string& reason);

  QString path_;
  bool loaded_ = false;
  std::map<QString, Stored> values_;
  // Insertion order of keys as first seen, so the file keeps a stable layout.
  QStringList order_;
};

}  // namespace solvane::app
