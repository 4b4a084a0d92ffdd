#pragma once

#include <QFile>
#include <QString>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include <sys/stat.h>

namespace solvane::testing {

// Something at a path that a reader must refuse without blocking or filling the memory.
struct UnusableFile {
  const char* name;
  std::function<void(const QString& path)> make;
};

// A file one byte above `maxBytes` (sparse, so cheap), a FIFO with no writer, and a link to an
// endless device.
inline std::vector<UnusableFile> unusableFiles(qint64 maxBytes) {
  return {
      {"too large",
       [maxBytes](const QString& path) {
         QFile file(path);
         ASSERT_TRUE(file.open(QIODevice::WriteOnly));
         ASSERT_TRUE(file.resize(maxBytes + 1));
       }},
      {"FIFO",
       [](const QString& path) { ASSERT_EQ(::mkfifo(path.toLocal8Bit().constData(), 0600), 0); }},
      {"link to an endless device",
       [](const QString& path) { ASSERT_TRUE(QFile::link("/dev/zero", path)); }},
  };
}

}  // namespace solvane::testing
