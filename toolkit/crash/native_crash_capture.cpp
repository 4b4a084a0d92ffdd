#include "toolkit/crash/native_crash_capture.h"

#include <QDir>
#include <QFile>

#include <boost/stacktrace/safe_dump_to.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace solvane::crash {
namespace {

constexpr std::array kFatalSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr std::size_t kAltStackSize = 256 * 1024;
constexpr std::size_t kMaxFrames = 128;
constexpr std::size_t kMaxPath = 4096;
// The memory map copied into the file at most (a process with the web engine maps a few
// hundred files: some 100 KB).
constexpr std::size_t kMaxMap = 2 * 1024 * 1024;

// Everything the handler reads is prepared here beforehand; it allocates nothing.
struct Prepared {
  char path[kMaxPath] = {};
  // Two rooms for the head: a new head goes into the one the handler does not read.
  char heads[2][NativeCrashCapture::kMaxHead] = {};
  std::size_t headLengths[2] = {};
  std::atomic<int> currentHead{-1};
  struct sigaction previous[kFatalSignals.size()] = {};
  stack_t previousStack = {};
  void* altStack = nullptr;
  std::atomic<bool> installed{false};
  std::atomic<bool> handling{false};
  std::atomic<bool> reported{false};
  std::mutex headWriter;  // one writer of the rooms at a time (the handler takes no lock)
};

Prepared& prepared() {
  static Prepared* state = new Prepared;  // never destroyed: a late signal may still read it
  return *state;
}

// ---- Async-signal-safe writing -------------------------------------------------------------

void writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

// A number in base 10 or 16 (with "0x"), without the library's formatting.
void writeNumber(int fd, unsigned long long value, unsigned base) {
  char digits[32];
  std::size_t at = sizeof digits;
  do {
    digits[--at] = "0123456789abcdef"[value % base];
    value /= base;
  } while (value != 0 && at > 2);
  if (base == 16) {
    digits[--at] = 'x';
    digits[--at] = '0';
  }
  writeAll(fd, digits + at, sizeof digits - at);
}

void writeMemoryMap(int fd) {
  const int maps = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return;
  char buffer[4096];
  std::size_t copied = 0;
  while (copied < kMaxMap) {
    const ssize_t got = ::read(maps, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    writeAll(fd, buffer, static_cast<std::size_t>(got));
    copied += static_cast<std::size_t>(got);
  }
  ::close(maps);
}

std::uintptr_t faultingAddress(void* context) {
  if (context == nullptr) return 0;
#if defined(__x86_64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
  return 0;
#endif
}

void writeCrashFile(int signal, void* context) {
  Prepared& state = prepared();
  const int fd = ::open(state.path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return;
  boost::stacktrace::detail::native_frame_ptr_t frames[kMaxFrames] = {};
  const std::size_t count = boost::stacktrace::safe_dump_to(0, frames, sizeof frames);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);

  writeText(fd, "solvane-native-crash 1\nsignal ");
  writeNumber(fd, static_cast<unsigned>(signal), 10);
  writeText(fd, "\ntime ");
  writeNumber(fd, static_cast<unsigned long long>(now.tv_sec), 10);
  writeText(fd, "\npc ");
  writeNumber(fd, faultingAddress(context), 16);
  const int head = state.currentHead.load();
  if (head >= 0) {
    writeText(fd, "\nhead ");
    writeNumber(fd, state.headLengths[head], 10);
    writeText(fd, "\n");
    writeAll(fd, state.heads[head], state.headLengths[head]);
  }
  writeText(fd, "\nframes ");
  writeNumber(fd, count, 10);
  for (std::size_t i = 0; i < count && i < kMaxFrames; ++i) {
    writeText(fd, "\n");
    writeNumber(fd, reinterpret_cast<std::uintptr_t>(frames[i]), 16);
  }
  writeText(fd, "\nmaps\n");
  writeMemoryMap(fd);
  ::fsync(fd);
  ::close(fd);
}

void restoreDefault(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

void onFatalSignal(int signal, siginfo_t* /*info*/, void* context) {
  const int savedErrno = errno;
  Prepared& state = prepared();
  // Whatever goes wrong from here on ends the process with its default action.
  for (int fatal : kFatalSignals) restoreDefault(fatal);
  if (!state.handling.exchange(true) && !state.reported.load()) writeCrashFile(signal, context);
  errno = savedErrno;
  // Blocked while the handler runs: delivered, with its default action, as the handler returns
  // (a fault that the return would repeat ends the process the same way).
  ::raise(signal);
}

}  // namespace

QString NativeCrashCapture::crashFilePath(const QString& outboxDirectory, const QString& eventId) {
  return QDir(outboxDirectory).filePath(eventId + QStringLiteral(".crash"));
}

NativeCrashCapture::~NativeCrashCapture() { remove(); }

bool NativeCrashCapture::install(const QString& crashFile) {
  Prepared& state = prepared();
  const QByteArray path = QFile::encodeName(crashFile);
  if (installed_ || path.size() >= static_cast<qsizetype>(kMaxPath) ||
      state.installed.exchange(true)) {
    return false;
  }
  std::memcpy(state.path, path.constData(), static_cast<std::size_t>(path.size()));
  state.path[path.size()] = '\0';
  state.handling = false;
  state.reported = false;

  // The first walk of a stack may load the unwinder's tables; it happens here, not in the
  // handler.
  boost::stacktrace::detail::native_frame_ptr_t warmUp[4] = {};
  boost::stacktrace::safe_dump_to(0, warmUp, sizeof warmUp);

  if (state.altStack == nullptr) {
    void* stack = ::mmap(nullptr, kAltStackSize, PROT_READ | PROT_WRITE,
                         MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (stack != MAP_FAILED) state.altStack = stack;
  }
  if (state.altStack != nullptr) {
    stack_t stack{};
    stack.ss_sp = state.altStack;
    stack.ss_size = kAltStackSize;
    ::sigaltstack(&stack, &state.previousStack);
  }
  struct sigaction action {};
  action.sa_sigaction = onFatalSignal;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    ::sigaction(kFatalSignals[i], &action, &state.previous[i]);
  }
  installed_ = true;
  return true;
}

void NativeCrashCapture::remove() {
  if (!installed_) return;
  installed_ = false;
  Prepared& state = prepared();
  for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
    ::sigaction(kFatalSignals[i], &state.previous[i], nullptr);
  }
  if (state.altStack != nullptr) {
    // The stack itself stays mapped: a handler put back here may still run on it.
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == state.altStack) {
      ::sigaltstack(&state.previousStack, nullptr);
    }
  }
  state.currentHead = -1;
  state.installed = false;
}

bool NativeCrashCapture::setHead(const std::string& head) {
  if (head.size() > kMaxHead) return false;
  Prepared& state = prepared();
  const std::lock_guard lock(state.headWriter);
  const int room = state.currentHead.load() == 0 ? 1 : 0;
  std::memcpy(state.heads[room], head.data(), head.size());
  state.headLengths[room] = head.size();
  state.currentHead.store(room);
  return true;
}

void NativeCrashCapture::markReported() { prepared().reported = true; }

}  // namespace solvane::crash
