#include "app/classroom/socket_io_thread.h"

namespace solvane::app {

SocketIoThread::SocketIoThread()
    : work_(boost::asio::make_work_guard(context_)), thread_([this] { context_.run(); }) {}

SocketIoThread::~SocketIoThread() {
  work_.reset();
  context_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace solvane::app
