/*
 * A small preferences store in one JSON file, held in memory after the first use. read() and
 * write() both go through ensureLoaded(), which loads the file once, moves a damaged or oversized
 * one aside, and refuses to go on when the file exists but cannot be read. values_ holds the
 * entries and order_ their sequence in the file; the two must name the same keys. Each write saves
 * the whole file first and changes the memory only after the commit.
 */
#include "app/account/key_value_file.h"

#include "toolkit/core/bounded_file.h"
#include "toolkit/core/json_reader.h"
#include "toolkit/core/save_file.h"
#include "toolkit/logging/app_logger.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>

namespace solvane::app {
namespace {

using Json = nlohmann::ordered_json;

AppErrorPtr ioError(const QString& message) {
  return makeError("FileSystemException", message.toStdString());
}

// Appends a key known not to be in the object yet, without searching the earlier keys.
void append(Json& object, const QString& key, Json value) {
  // Goes to the vector beneath the ordered object, since a normal insert compares the key with
  // those already there and would make writing n entries quadratic. A duplicate key would not be
  // noticed.
  auto& entries = static_cast<Json::object_t::Container&>(object.get_ref<Json::object_t&>());
  entries.emplace_back(key.toStdString(), std::move(value));
}

}  // namespace

KeyValueFile::KeyValueFile(QString path) : path_(std::move(path)) {}

QString KeyValueFile::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/preferences.json");
}

// Renames the file to a name with a UTC time stamp and leaves an empty, loaded store. When the
// rename fails, loaded_ stays false and the error goes to the caller, so the file is not
// overwritten and the next call tries again.
VoidResult KeyValueFile::setAside(const std::string& reason) {
  // Keep the file for inspection and start afresh rather than lose it on the next write or
  // refuse to store anything ever again.
  const QString aside =
      path_ + ".corrupt-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss");
  const bool moved = QFile::rename(path_, aside);
  logging::appLogger().warning(
      "Preferences file " + path_.toStdString() + " " + reason + "; " +
      (moved ? "moved aside to " + aside.toStdString() : std::string("could not move it aside")));
  if (!moved) return VoidResult::error(ioError(path_ + " cannot be read and cannot be moved"));
  values_.clear();
  order_.clear();
  loaded_ = true;
  return VoidResult::ok();
}

// Does the loading once; later calls return at the first line. New contents are built in locals
// and moved into the members at the end, so the members are never half filled.
VoidResult KeyValueFile::ensureLoaded() {
  if (loaded_) return VoidResult::ok();
  const auto content = readRegularFile(path_, kMaxFileSize);
  if (content.isError()) {
    const auto failure = content.errorAs<FileReadError>();
    // An error that is not a FileReadError is treated as unreadable, the case that blocks writing
    // and leaves the file alone.
    switch (failure ? failure->failure() : FileReadFailure::unreadable) {
      // No file yet is a normal first start: the store counts as loaded and empty, and the first
      // write creates the file.
      case FileReadFailure::missing: loaded_ = true; return VoidResult::ok();
      case FileReadFailure::tooLarge:
        return setAside("is larger than " + std::to_string(kMaxFileSize) + " bytes");
      case FileReadFailure::notRegular: return setAside("is not a regular file");
      case FileReadFailure::unreadable:
        // Not loaded: a later write would replace a file we could not read.
        return VoidResult::error(content.error());
    }
  }
  const QByteArray& bytes = content.value();
  auto parsed =
      readJson(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (parsed.isError() || !parsed.value().is_object()) return setAside("is damaged");

  std::map<QString, Stored> values;
  QStringList order;
  for (auto& [key, value] : parsed.value().items()) {
    const QString name = QString::fromStdString(key);
    if (value.is_string()) {
      // Also replaces the text or list kept for an earlier entry of the same name.
      values[name] = QString::fromStdString(value.get<std::string>());
    } else if (value.is_array() && std::all_of(value.begin(), value.end(),
                                               [](const Json& v) { return v.is_string(); })) {
      QStringList list;
      list.reserve(static_cast<qsizetype>(value.size()));
      for (const Json& item : value) list.append(QString::fromStdString(item.get<std::string>()));
      values[name] = std::move(list);
    } else {
      // Numbers, objects, mixed arrays and the like are carried along unchanged, so that writing
      // another key does not drop them from the file.
      values[name] = Foreign{std::move(value)};
    }
    order.append(name);
  }
  values_ = std::move(values);
  order_ = std::move(order);
  loaded_ = true;
  return VoidResult::ok();
}

Result<std::optional<KeyValueFile::Value>> KeyValueFile::read(const QString& key) {
  using R = Result<std::optional<Value>>;
  if (auto loaded = ensureLoaded(); !loaded) return R::error(loaded.error());
  auto it = values_.find(key);
  if (it == values_.end()) return R::ok(std::nullopt);
  // The key exists but its value cannot be expressed as a Value, so this is an error and not the
  // none that a missing key gives.
  if (const auto* foreign = std::get_if<Foreign>(&it->second)) {
    return R::error(makeError("TypeError", key.toStdString() + " holds a " +
                                               foreign->json.type_name() +
                                               ", not a text or a list of texts"));
  }
  if (const auto* text = std::get_if<QString>(&it->second)) return R::ok(Value(*text));
  return R::ok(Value(std::get<QStringList>(it->second)));
}

// Sets a key, or removes it when `value` is none. The change is made on copies, the file is
// written from them, and only then do they replace the members, so after a failure memory still
// matches the file. An existing key keeps its place, a new one goes last, and removing an unknown
// key still rewrites the file.
VoidResult KeyValueFile::write(const QString& key, std::optional<Value> value) {
  if (auto loaded = ensureLoaded(); !loaded) return loaded;
  std::map<QString, Stored> next = values_;
  QStringList nextOrder = order_;
  if (value) {
    // Must be asked before the assignment below, because next[key] creates the entry and would
    // make a new key look old; it would then be missing from the order and from the file.
    const bool added = next.count(key) == 0;
    std::visit([&](auto&& v) { next[key] = std::move(v); }, std::move(*value));
    if (added) nextOrder.append(key);
  } else if (next.erase(key) > 0) {
    nextOrder.removeAll(key);
  }

  Json json = Json::object();
  for (const QString& name : nextOrder) {
    // at() throws for a name without a value, which is why the order and the values are always
    // changed together above.
    const Stored& v = next.at(name);
    if (const auto* text = std::get_if<QString>(&v)) {
      append(json, name, text->toStdString());
    } else if (const auto* list = std::get_if<QStringList>(&v)) {
      Json items = Json::array();
      for (const QString& item : *list) items.push_back(item.toStdString());
      append(json, name, std::move(items));
    } else {
      append(json, name, std::get<Foreign>(v).json);
    }
  }

  const QFileInfo info(path_);
  QDir dir = info.dir();
  if (!dir.exists()) {
    if (!dir.mkpath(QStringLiteral("."))) {
      return VoidResult::error(ioError("cannot create the folder " + dir.path()));
    }
    // Only a folder created here is limited to its owner; the permissions of an existing one are
    // left alone.
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    return VoidResult::error(ioError("cannot write " + path_ + ": " + file.errorString()));
  }
  // Set before the contents are written, so the text is never in a file with wider permissions.
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const QByteArray bytes =
      QByteArray::fromStdString(json.dump(2, ' ', false, Json::error_handler_t::replace));
  // Without a commit the save file discards its temporary copy and the old file stays.
  if (const auto failure = writeAndCommit(file, bytes)) {
    return VoidResult::error(ioError("cannot write " + path_ + ": " + *failure));
  }
  // Reached only after a successful commit; moving these lines up would let read() answer values
  // that were never stored.
  values_ = std::move(next);
  order_ = std::move(nextOrder);
  return VoidResult::ok();
}

}  // namespace solvane::app
