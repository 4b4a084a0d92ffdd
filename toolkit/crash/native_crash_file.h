#pragma once

#include <QByteArray>
#include <QString>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace solvane::crash {

// The files a process maps, as /proc/<pid>/maps lists them.
class MemoryMap final {
 public:
  struct Mapping {
    std::uintptr_t start = 0;
    std::uintptr_t end = 0;
    std::uintptr_t offset = 0;  // in the file
    std::uint64_t inode = 0;
    std::string path;
  };

  static MemoryMap parse(std::string_view text);
  // This process's map as it is now.
  static MemoryMap ofThisProcess();

  const Mapping* containing(std::uintptr_t address) const;
  // Where the file starts in memory (its mapping at offset 0), if it is mapped.
  std::optional<std::uintptr_t> loadStart(const std::string& path, std::uint64_t inode) const;

 private:
  std::vector<Mapping> mappings_;
};

// The stack's frames as an event carries them, the outermost first: each with its address, the
// file it lies in and, where this process can still name it, its function. The addresses were
// taken in a process whose memory map was `then`; a file this process maps as well (the same
// file, by its inode) is looked up at its place here. The first address is where the process
// was stopped; the others are return addresses.
nlohmann::ordered_json framesOf(const std::vector<std::uintptr_t>& addresses, const MemoryMap& then,
                                const MemoryMap& now);

// "SIGSEGV" and the like; "signal <n>" for another.
std::string signalName(int signal);

// Reads a crash file the native crash capture wrote and builds its event: the event head it
// carries (or only `fallbackId` when the head is missing or damaged), the signal as the
// exception, the frames and the time of the crash. None when the text is not a crash file.
std::optional<nlohmann::ordered_json> nativeCrashEvent(const QByteArray& file,
                                                       const QString& fallbackId);

}  // namespace solvane::crash
