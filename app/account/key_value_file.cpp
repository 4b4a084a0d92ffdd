#include "app/account/key_value_file.h"

#include "app/account/json_fields.h"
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

constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

AppErrorPtr ioError(const QString& message) {
  return makeError("FileSystemException", message.toStdString());
}

}  // namespace

KeyValueFile::KeyValueFile(QString path) : path_(std::move(path)) {}

QString KeyValueFile::defaultPath() {
  return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) +
         QStringLiteral("/preferences.json");
}

VoidResult KeyValueFile::ensureLoaded() {
  if (loaded_) return VoidResult::ok();
  QFile file(path_);
  if (!file.exists()) {
    loaded_ = true;
    return VoidResult::ok();
  }
  if (!file.open(QIODevice::ReadOnly)) {
    // Not loaded: a later write would replace a file we could not read.
    return VoidResult::error(ioError("cannot read " + path_ + ": " + file.errorString()));
  }
  if (file.size() > kMaxFileSize) {
    return VoidResult::error(ioError(path_ + " is too large to be a preferences file"));
  }
  const QByteArray content = file.readAll();
  file.close();

  std::map<QString, Value> values;
  QStringList order;
  const auto json = json::Json::parse(content.toStdString(), nullptr, false);
  bool intact = json.is_object();
  if (intact) {
    for (const auto& [key, value] : json.items()) {
      const QString name = QString::fromStdString(key);
      if (value.is_string()) {
        values[name] = QString::fromStdString(value.get<std::string>());
      } else if (value.is_array() && std::all_of(value.begin(), value.end(),
                                                 [](const auto& v) { return v.is_string(); })) {
        QStringList list;
        for (const auto& item : value) list.append(QString::fromStdString(item.get<std::string>()));
        values[name] = list;
      } else {
        intact = false;
        break;
      }
      order.append(name);
    }
  }
  if (!intact) {
    // Keep the damaged file for inspection and start afresh rather than lose it on the next
    // write or refuse to store anything ever again.
    const QString aside =
        path_ + ".corrupt-" + QDateTime::currentDateTimeUtc().toString("yyyyMMddHHmmss");
    const bool moved = QFile::rename(path_, aside);
    logging::appLogger().warning(
        "Preferences file " + path_.toStdString() + " is damaged; " +
        (moved ? "moved aside to " + aside.toStdString() : std::string("could not move it aside")));
    if (!moved) return VoidResult::error(ioError(path_ + " is damaged and cannot be moved"));
    values.clear();
    order.clear();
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
  return R::ok(it->second);
}

VoidResult KeyValueFile::write(const QString& key, std::optional<Value> value) {
  if (auto loaded = ensureLoaded(); !loaded) return loaded;
  std::map<QString, Value> next = values_;
  if (value) {
    next[key] = std::move(*value);
  } else {
    next.erase(key);
  }
  QStringList nextOrder = order_;
  if (next.count(key) && !nextOrder.contains(key)) nextOrder.append(key);
  if (!next.count(key)) nextOrder.removeAll(key);

  json::Json json = json::Json::object();
  for (const QString& name : nextOrder) {
    const Value& v = next.at(name);
    if (const auto* text = std::get_if<QString>(&v)) {
      json[name.toStdString()] = text->toStdString();
    } else {
      json::Json list = json::Json::array();
      for (const QString& item : std::get<QStringList>(v)) list.push_back(item.toStdString());
      json[name.toStdString()] = list;
    }
  }

  const QFileInfo info(path_);
  QDir dir = info.dir();
  if (!dir.exists()) {
    if (!dir.mkpath(QStringLiteral("."))) {
      return VoidResult::error(ioError("cannot create the folder " + dir.path()));
    }
    QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
  QSaveFile file(path_);
  if (!file.open(QIODevice::WriteOnly)) {
    return VoidResult::error(ioError("cannot write " + path_ + ": " + file.errorString()));
  }
  file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  const QByteArray bytes =
      QByteArray::fromStdString(json.dump(2, ' ', false, json::Json::error_handler_t::replace));
  // Without a commit the save file discards its temporary copy and the old file stays.
  if (const auto failure = writeAndCommit(file, bytes)) {
    return VoidResult::error(ioError("cannot write " + path_ + ": " + *failure));
  }
  values_ = std::move(next);
  order_ = std::move(nextOrder);
  return VoidResult::ok();
}

}  // namespace solvane::app
