/*
 * Turns the text of a native crash file into an event, in a process that may have its files loaded
 * at other addresses. nativeCrashEvent reads the text from front to back with small parsers that
 * take what they read off a shared string_view, so the order of the calls has to match the order
 * of the file. The addresses found there go to framesOf, which uses the memory map saved in the
 * file and the map of the running process to find each one's place today, then asks the dynamic
 * linker for a function name.
 */
#include "toolkit/crash/native_crash_file.h"

#include "toolkit/core/json_reader.h"
#include "toolkit/crash/envelope.h"

#include <QDateTime>
#include <QFile>

#include <boost/core/demangle.hpp>

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <signal.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace solvane::crash {
namespace {

constexpr std::string_view kMagic = "solvane-native-crash 1";
// The capture writes 128 at most; a file claiming more is not believed beyond this.
constexpr std::size_t kMaxFrames = 256;

// Reads a number in `base` at the front of `text` and takes it off; none without one.
template <class N>
std::optional<N> takeNumber(std::string_view& text, int base) {
  // from_chars accepts no "0x" itself. The prefix is gone from `text` even when no digits follow,
  // so callers pass a line they can throw away.
  if (base == 16 && (text.starts_with("0x") || text.starts_with("0X"))) text.remove_prefix(2);
  N value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (error != std::errc() || end == text.data()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return value;
}

void skipSpaces(std::string_view& text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
}

// Takes one line off the front of `text` (without its newline).
std::string_view takeLine(std::string_view& text) {
  const std::size_t end = text.find('\n');
  const std::string_view line = text.substr(0, end);
  text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  return line;
}

// "<word> <number>" as a line of its own.
template <class N>
std::optional<N> field(std::string_view& text, std::string_view word, int base) {
  // Works on a copy, so a line that does not fit stays in `text` for the next reader. With the
  // word "signal", "signal 11" gives 11, while "signal 11x" gives none because something follows
  // the number.
  std::string_view rest = text;
  std::string_view line = takeLine(rest);
  if (!line.starts_with(word) || line.size() <= word.size() || line[word.size()] != ' ') {
    return std::nullopt;
  }
  line.remove_prefix(word.size() + 1);
  const auto value = takeNumber<N>(line, base);
  if (!value || !line.empty()) return std::nullopt;
  text = rest;
  return value;
}

std::string hex(std::uintptr_t value) {
  char digits[2 + 2 * sizeof value + 1] = {'0', 'x'};
  const auto end = std::to_chars(digits + 2, digits + sizeof digits, value, 16).ptr;
  return std::string(digits, end);
}

// The function at `address` of this process, when the file's own table of symbols names one
// that covers it.
std::optional<std::string> functionAt(std::uintptr_t address) {
  Dl_info info{};
  void* entry = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(address), &info, &entry, RTLD_DL_SYMENT) == 0 ||
      info.dli_sname == nullptr || info.dli_saddr == nullptr) {
    return std::nullopt;
  }
  // The symbol's entry is needed for its size, which Dl_info lacks. With a start of 0x1000 and a
  // size of 0x40, 0x103f still gets the name and 0x1040 does not; a size of 0 says nothing, so the
  // name is kept.
  const auto* symbol = static_cast<const ElfW(Sym)*>(entry);
  const auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
  // The nearest name before the address is not its function when the symbol ends before it.
  if (symbol != nullptr && symbol->st_size != 0 && address >= start + symbol->st_size) {
    return std::nullopt;
  }
  return boost::core::demangle(info.dli_sname);
}

}  // namespace

// The line "1000-3000 r-xp 00002000 08:01 77 /usr/lib/libx.so" yields start 0x1000, end 0x3000,
// offset 0x2000 and inode 77. The path is the rest of the line, so it may contain spaces.
MemoryMap MemoryMap::parse(std::string_view text) {
  MemoryMap map;
  while (!text.empty()) {
    std::string_view line = takeLine(text);
    Mapping mapping;
    const auto start = takeNumber<std::uintptr_t>(line, 16);
    if (!start || !line.starts_with('-')) continue;
    line.remove_prefix(1);
    const auto end = takeNumber<std::uintptr_t>(line, 16);
    skipSpaces(line);
    line.remove_prefix(std::min(line.find(' '), line.size()));  // permissions
    skipSpaces(line);
    const auto offset = takeNumber<std::uintptr_t>(line, 16);
    skipSpaces(line);
    line.remove_prefix(std::min(line.find(' '), line.size()));  // device
    skipSpaces(line);
    const auto inode = takeNumber<std::uint64_t>(line, 10);
    skipSpaces(line);
    // Anonymous memory and entries such as [heap] have no path that starts with a slash and are
    // dropped here, as are lines with a missing number or an empty range.
    if (!end || !offset || !inode || *end <= *start || !line.starts_with('/')) continue;
    mapping.start = *start;
    mapping.end = *end;
    mapping.offset = *offset;
    mapping.inode = *inode;
    mapping.path = std::string(line);
    map.mappings_.push_back(std::move(mapping));
  }
  return map;
}

MemoryMap MemoryMap::ofThisProcess() {
  QFile file(QStringLiteral("/proc/self/maps"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return parse(file.readAll().toStdString());
}

const MemoryMap::Mapping* MemoryMap::containing(std::uintptr_t address) const {
  for (const Mapping& mapping : mappings_) {
    if (address >= mapping.start && address < mapping.end) return &mapping;
  }
  return nullptr;
}

// Path and inode must both match, so another file now found under the same path gives no start. Of
// several mappings at offset 0 the lowest wins.
std::optional<std::uintptr_t> MemoryMap::loadStart(const std::string& path,
                                                   std::uint64_t inode) const {
  std::optional<std::uintptr_t> start;
  for (const Mapping& mapping : mappings_) {
    if (mapping.offset == 0 && mapping.inode == inode && mapping.path == path &&
        (!start || mapping.start < *start)) {
      start = mapping.start;
    }
  }
  return start;
}

nlohmann::ordered_json framesOf(const std::vector<std::uintptr_t>& addresses, const MemoryMap& then,
                                const MemoryMap& now) {
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  // The addresses come innermost first and the event wants the outermost first. Testing before the
  // decrement lets the unsigned index end at 0 without wrapping, also for an empty list.
  for (std::size_t i = addresses.size(); i-- > 0;) {
    const std::uintptr_t address = addresses[i];
    nlohmann::ordered_json frame = {{"instruction_addr", hex(address)}};
    if (const MemoryMap::Mapping* mapping = then.containing(address)) {
      frame["package"] = mapping->path;
      const auto startThen = then.loadStart(mapping->path, mapping->inode);
      const auto startNow = now.loadStart(mapping->path, mapping->inode);
      if (startThen && startNow) {
        // A return address lies just after its call, maybe past the calling function's end.
        const std::uintptr_t call = i == 0 ? address : address - 1;
        // Moves the address from the old load place to the present one: with the file at 0x7000
        // then and at 0x9000 now, a return address of 0x7235 becomes the call at 0x7234 and is
        // looked up at 0x9234. When nothing is found, the frame keeps its address and package.
        if (auto function = functionAt(*startNow + (call - *startThen))) {
          frame["function"] = std::move(*function);
        }
      }
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::string signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGILL: return "SIGILL";
    case SIGFPE: return "SIGFPE";
    case SIGABRT: return "SIGABRT";
    default: return "signal " + std::to_string(signal);
  }
}

std::optional<nlohmann::ordered_json> nativeCrashEvent(const QByteArray& file,
                                                       const QString& fallbackId) {
  std::string_view text(file.constData(), static_cast<std::size_t>(file.size()));
  if (takeLine(text) != kMagic) return std::nullopt;
  const auto signal = field<int>(text, "signal", 10);
  if (!signal) return std::nullopt;
  const auto time = field<long long>(text, "time", 10);
  const auto pc = field<std::uintptr_t>(text, "pc", 16);

  nlohmann::ordered_json event = nlohmann::ordered_json::object();
  // The head is cut out by its length, not by lines, since JSON may contain newlines. A head that
  // fails to parse is skipped by the same length, so the frames after it can still be read; the
  // newline behind it is not counted in the length.
  if (const auto headLength = field<std::size_t>(text, "head", 10);
      headLength && *headLength <= text.size()) {
    auto head = readJson(text.substr(0, *headLength), kMaxEventNesting);
    if (head.isOk() && isWellFormedEvent(head.value())) event = std::move(head).value();
    text.remove_prefix(*headLength);
    if (text.starts_with('\n')) text.remove_prefix(1);
  }
  if (!event.contains("event_id")) event["event_id"] = fallbackId.toStdString();

  std::vector<std::uintptr_t> addresses;
  if (const auto count = field<std::size_t>(text, "frames", 10)) {
    for (std::size_t i = 0; i < std::min(*count, kMaxFrames); ++i) {
      std::string_view line = takeLine(text);
      const auto address = takeNumber<std::uintptr_t>(line, 16);
      if (!address || !line.empty()) break;
      addresses.push_back(*address);
    }
  }
  // The first frames are the handler's own: the stack starts where the process was stopped.
  if (pc && *pc != 0) {
    // Handler frames h1 and h2 in {h1, h2, pc, a} are cut to leave {pc, a}, so that index 0 is the
    // stopping place framesOf expects. If pc is not in the list, the list stays whole.
    const auto stopped = std::find(addresses.begin(), addresses.end(), *pc);
    if (stopped != addresses.end()) addresses.erase(addresses.begin(), stopped);
  }
  MemoryMap then;
  // Without a map the frames carry their addresses alone.
  if (takeLine(text) == "maps") then = MemoryMap::parse(text);

  // Set after the head was taken over, so the crash's own level and exception replace the head's;
  // without a time line, a timestamp from the head stays.
  event["level"] = "fatal";
  if (time) {
    event["timestamp"] =
        QDateTime::fromSecsSinceEpoch(*time, Qt::UTC).toString(Qt::ISODateWithMs).toStdString();
  }
  const std::string name = signalName(*signal);
  const char* description = ::strsignal(*signal);
  event["exception"] = {
      {"type", name},
      {"value", description ? description : name},
      {"mechanism",
       {{"type", "signalhandler"},
        {"handled", false},
        {"meta", {{"signal", {{"number", *signal}, {"name", name}}}}}}},
      {"stacktrace", {{"frames", framesOf(addresses, then, MemoryMap::ofThisProcess())}}}};
  return event;
}

}  // namespace solvane::crash
