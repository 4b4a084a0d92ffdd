#include "app/classroom/socket_io_thread.h"

#include <pthread.h>

namespace solvane::app {

SocketIoThread::SocketIoThread()
    : work_(boost::asio::make_work_guard(context_)), thread_([this] {
        // Named for the debugger and the system's thread lists.
        pthread_setname_np(pthread_self(), kThreadName);
        context_.run();
      }) {}

SocketIoThread::~SocketIoThread() { stop(); }

void SocketIoThread::stop() {
  work_.reset();
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace solvane::app
