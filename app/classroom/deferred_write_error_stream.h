#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/bind_handler.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include <cstddef>
#include <utility>

namespace solvane::app {

// A TCP stream that keeps a failed write from ending the WebSocket above it.
//
// When the peer closes with a close frame and then resets the link, a write of ours that was
// under way fails, and the WebSocket layer would give up at once and throw away the close frame
// that already waits in the receive buffer. Here the write's failure is only recorded and the
// write reported done (nothing more goes out afterwards), so the WebSocket layer reads on until
// it meets the close frame or the end of the link. The owner asks writeError() after each write
// and bounds the time it reads on.
class DeferredWriteErrorStream {
 public:
  using next_layer_type = boost::beast::tcp_stream;
  using executor_type = next_layer_type::executor_type;
  // For TLS layered on top.
  using lowest_layer_type = next_layer_type::socket_type;

  template <class Arg>
  explicit DeferredWriteErrorStream(Arg&& arg) : next_(std::forward<Arg>(arg)) {}

  executor_type get_executor() noexcept { return next_.get_executor(); }
  next_layer_type& next_layer() noexcept { return next_; }
  lowest_layer_type& lowest_layer() noexcept { return next_.socket(); }

  // The first write failure; empty while every write went out.
  const boost::beast::error_code& writeError() const noexcept { return writeError_; }

  template <class MutableBuffers, class Handler>
  auto async_read_some(const MutableBuffers& buffers, Handler&& handler) {
    return next_.async_read_some(buffers, std::forward<Handler>(handler));
  }

  template <class ConstBuffers, class Handler>
  auto async_write_some(const ConstBuffers& buffers, Handler&& handler) {
    return boost::asio::async_initiate<Handler, void(boost::beast::error_code, std::size_t)>(
        [this](auto completion, const ConstBuffers& data) {
          const std::size_t size = boost::asio::buffer_size(data);
          if (writeError_) {
            boost::asio::post(next_.get_executor(),
                              boost::beast::bind_front_handler(std::move(completion),
                                                               boost::beast::error_code{}, size));
            return;
          }
          auto executor = boost::asio::get_associated_executor(completion, next_.get_executor());
          next_.async_write_some(
              data, boost::asio::bind_executor(
                        executor, [this, size, completion = std::move(completion)](
                                      boost::beast::error_code ec, std::size_t written) mutable {
                          // A cancel is our own doing and ends everything anyway.
                          if (ec && ec != boost::asio::error::operation_aborted) {
                            writeError_ = ec;
                            ec = {};
                            written = size;
                          }
                          std::move(completion)(ec, written);
                        }));
        },
        handler, buffers);
  }

 private:
  next_layer_type next_;
  boost::beast::error_code writeError_;
};

// The closing handshake's teardown works on the TCP socket itself.
template <class Handler>
void async_teardown(boost::beast::role_type role, DeferredWriteErrorStream& stream,
                    Handler&& handler) {
  boost::beast::websocket::async_teardown(role, stream.next_layer().socket(),
                                          std::forward<Handler>(handler));
}

inline void teardown(boost::beast::role_type role, DeferredWriteErrorStream& stream,
                     boost::beast::error_code& ec) {
  boost::beast::websocket::teardown(role, stream.next_layer().socket(), ec);
}

}  // namespace solvane::app
