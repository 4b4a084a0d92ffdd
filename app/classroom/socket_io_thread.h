#pragma once

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>

namespace solvane::app {

// The one thread on which every lesson socket does its network I/O. Results go back to the GUI
// thread by posted calls; nothing here touches Qt objects.
class SocketIoThread final {
 public:
  SocketIoThread();
  ~SocketIoThread();
  SocketIoThread(const SocketIoThread&) = delete;
  SocketIoThread& operator=(const SocketIoThread&) = delete;

  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::thread thread_;
};

}  // namespace solvane::app
