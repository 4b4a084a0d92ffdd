#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace solvane::app {

// The one thread on which every lesson socket does its network I/O. Results go back to the GUI
// thread by posted calls; nothing here touches Qt objects.
class SocketIoThread final {
 public:
  static constexpr const char* kThreadName = "lesson-socket";

  SocketIoThread();
  ~SocketIoThread();
  SocketIoThread(const SocketIoThread&) = delete;
  SocketIoThread& operator=(const SocketIoThread&) = delete;

  boost::asio::io_context& context() { return context_; }

  // Ends the thread and waits for it; what is posted later is never run. Also done on
  // destruction; calling it twice is harmless.
  void stop();

 private:
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace solvane::app
