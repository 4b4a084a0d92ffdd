#pragma once

#include <QString>

#include <string>

namespace solvane::crash {

// Writes a crash file when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT): the signal, the time, the event head prepared beforehand, the raw addresses of the
// stack and the process's memory map, each written with system calls only, as a signal handler
// must. The handler runs on an alternate stack of its own (so an overflowed stack of the thread
// that installed it is still reported), then puts the signal's default action back and raises
// it again, so the process ends with its signal as it would have. The next start turns the file
// into an event (native_crash_file.h).
//
// One capture is installed at a time, process-wide; removing it (or destroying it) puts back the
// handlers and the alternate stack it found.
class NativeCrashCapture final {
 public:
  // The file a crash is written to, in `outboxDirectory`, named after `eventId`.
  static QString crashFilePath(const QString& outboxDirectory, const QString& eventId);

  NativeCrashCapture() = default;
  NativeCrashCapture(const NativeCrashCapture&) = delete;
  NativeCrashCapture& operator=(const NativeCrashCapture&) = delete;
  ~NativeCrashCapture();

  // Installs the handlers, to write to `crashFile` (whose folder exists). False when another
  // capture is installed already or the handlers could not be set.
  bool install(const QString& crashFile);
  void remove();
  bool installed() const { return installed_; }

  // The event the crash file will carry (a JSON object as text), as the scope now stands. May be
  // called from any thread; a head larger than the room kept for it is refused (false).
  static bool setHead(const std::string& head);
  // What the head may hold at most.
  static constexpr std::size_t kMaxHead = 256 * 1024;

  // Tells the handler that the process has already left its own report (the terminate handler
  // did) and that the signal that ends it now needs none.
  static void markReported();

 private:
  bool installed_ = false;
};

}  // namespace solvane::crash
