// Loads a preferences file, reads every entry in it and the saved users and preferences the app
// keeps there, then writes one key. Whatever was readable reads the same from the rewritten
// file, and what was not stays unreadable rather than lost or changed.
#include "app/account/auth_user.h"
#include "app/account/key_value_file.h"
#include "app/account/local_store.h"
#include "app/account/preferences.h"
#include "fuzz/fuzz_support.h"
#include "toolkit/core/json_reader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <map>
#include <optional>

namespace sa = solvane::app;

namespace {

using Entry = std::optional<std::optional<sa::KeyValueFile::Value>>;  // none: the read failed

Entry readEntry(sa::KeyValueFile& store, const QString& key) {
  auto value = store.read(key);
  return value.isOk() ? Entry(value.value()) : std::nullopt;
}

// Reads a stored JSON record as the account layer does.
void readRecord(const QString& text, bool preferences) {
  const QByteArray bytes = text.toUtf8();
  const auto json = solvane::readJson(
      std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  if (json.isError()) return;
  if (preferences) {
    (void)sa::Preferences::fromJson(json.value());
  } else {
    (void)sa::AuthUser::fromJson(json.value());
  }
}

void readAccountRecords(sa::KeyValueFile& store) {
  const Entry users = readEntry(store, QString::fromLatin1(sa::LocalStore::kSavedUsersKey));
  if (users && *users) {
    if (const auto* list = std::get_if<QStringList>(&**users)) {
      for (const QString& text : *list) readRecord(text, false);
    }
  }
  const Entry preferences = readEntry(store, sa::LocalStore::preferencesKey(1));
  if (preferences && *preferences) {
    if (const auto* text = std::get_if<QString>(&**preferences)) readRecord(*text, true);
  }
}

// The keys of the file when it is a JSON object, none otherwise.
QStringList keysOf(std::string_view text) {
  QStringList keys;
  const auto json = solvane::readSortedJson(text);
  if (json.isError() || !json.value().is_object()) return keys;
  for (const auto& item : json.value().items()) keys << QString::fromStdString(item.key());
  return keys;
}

void clear(const QDir& dir) {
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden)) {
    QFile::remove(dir.filePath(name));
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  solvane::fuzz::startCoreApplication(argc, argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Every write is flushed to disk before it replaces the file: in memory, that costs nothing.
  static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                  ? QStringLiteral("/dev/shm/fuzz_preferences_file-XXXXXX")
                                  : QDir::tempPath() +
                                        QStringLiteral("/fuzz_preferences_file-XXXXXX"));
  const QDir dir(folder.path());
  const QString path = dir.filePath(QStringLiteral("preferences.json"));
  clear(dir);
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) __builtin_trap();
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  const QString written = QStringLiteral("fuzz-written");

  sa::KeyValueFile store(path);
  readAccountRecords(store);
  std::map<QString, Entry> before;
  for (const QString& key : keysOf(std::string_view(reinterpret_cast<const char*>(data), size))) {
    if (key != written) before[key] = readEntry(store, key);
  }
  const bool wrote = store.write(written, sa::KeyValueFile::Value(QStringLiteral("x"))).isOk();

  sa::KeyValueFile again(path);
  if (wrote && readEntry(again, written) != Entry(sa::KeyValueFile::Value(QStringLiteral("x")))) {
    __builtin_trap();
  }
  for (const auto& [key, entry] : before) {
    if (readEntry(again, key) != entry) __builtin_trap();
  }
  return 0;
}
