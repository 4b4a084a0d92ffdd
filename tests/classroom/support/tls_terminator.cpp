/*
 * Makes short-lived certificates with the openssl command and ends TLS on a loopback port in front
 * of a plain backend. An accepted socket goes through the handshake, then a connection to the
 * backend, and then two pumps, one for each direction. The constructor queues the first accept and
 * then starts one thread that runs the handlers, so the connection state needs no locks.
 */
#include "tests/classroom/support/tls_terminator.h"

#include <QFile>
#include <QProcess>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <array>
#include <future>
#include <thread>

namespace solvane::app::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Returns true only for a normal exit with code 0 within 30 seconds. A program that cannot start
// also fails the wait and so returns false.
bool runOpenssl(const QString& directory, const QStringList& arguments, QString* error) {
  QProcess process;
  process.setWorkingDirectory(directory);
  process.start(QStringLiteral("openssl"), arguments);
  if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
      process.exitCode() != 0) {
    if (error) {
      *error = QStringLiteral("openssl %1 failed: %2")
                   .arg(arguments.join(QLatin1Char(' ')),
                        QString::fromLocal8Bit(process.readAllStandardError()));
    }
    return false;
  }
  return true;
}

// Copies bytes one way until either side ends, then ends both.
template <class From, class To>
class Pump final : public std::enable_shared_from_this<Pump<From, To>> {
 public:
  Pump(std::shared_ptr<From> from, std::shared_ptr<To> to, std::function<void()> onEnd)
      : from_(std::move(from)), to_(std::move(to)), onEnd_(std::move(onEnd)) {}

  void start() {
    // The handlers hold this pointer, which keeps the pump, its buffer and both streams alive
    // while a read or write is pending.
    auto self = this->shared_from_this();
    from_->async_read_some(
        asio::buffer(buffer_), [self](boost::system::error_code ec, std::size_t n) {
          // The end of the stream also arrives as an error code, so a normal close takes this path
          // too.
          if (ec) return self->onEnd_();
          // The next read starts only after all n bytes are written. The single buffer is
          // therefore never overwritten while in use, and a slow receiver holds back the sender.
          asio::async_write(*self->to_, asio::buffer(self->buffer_.data(), n),
                            [self](boost::system::error_code writeError, std::size_t) {
                              if (writeError) return self->onEnd_();
                              self->start();
                            });
        });
  }

 private:
  std::shared_ptr<From> from_;
  std::shared_ptr<To> to_;
  std::function<void()> onEnd_;
  std::array<char, 16384> buffer_{};
};

}  // namespace

std::optional<TestCertificates> makeTestCertificates(const QString& directory, QString* error) {
  // The signing step below reads this file by name, so it must be written and closed first. A
  // client that connects by IP address matches it against the subjectAltName entry.
  QFile extensions(directory + QStringLiteral("/server.ext"));
  if (!extensions.open(QIODevice::WriteOnly)) return std::nullopt;
  extensions.write(
      "basicConstraints=CA:FALSE\n"
      "keyUsage=critical,digitalSignature,keyEncipherment\n"
      "extendedKeyUsage=serverAuth\n"
      "subjectAltName=IP:127.0.0.1\n");
  extensions.close();
  // The order matters: the third command signs the request from the second with the key and
  // certificate from the first. The bare file names resolve because each command runs in
  // `directory`.
  const QStringList steps[] = {
      {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem",
       "-days", "1", "-subj", "/CN=Solvane Test CA", "-addext", "basicConstraints=critical,CA:TRUE",
       "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
       "-subj", "/CN=127.0.0.1"},
      {"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
       "-out", "server.pem", "-days", "1", "-extfile", "server.ext"},
  };
  for (const auto& step : steps) {
    if (!runOpenssl(directory, step, error)) return std::nullopt;
  }
  QFile ca(directory + QStringLiteral("/ca.pem"));
  if (!ca.open(QIODevice::ReadOnly)) return std::nullopt;
  return TestCertificates{ca.readAll(), directory + QStringLiteral("/server.pem"),
                          directory + QStringLiteral("/server.key")};
}

// The context is declared before the acceptor that uses it, so it is destroyed after it.
struct TlsTerminator::Impl {
  using TlsStream = asio::ssl::stream<tcp::socket>;

  asio::io_context context{1};
  asio::ssl::context tls{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{context};
  quint16 backendPort = 0;
  std::thread thread;

  // Each completion queues the next accept, and a failed one is merely skipped. A closed acceptor
  // ends the chain.
  void accept() {
    acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (!acceptor.is_open()) return;
      if (!ec) serve(std::move(socket));
      accept();
    });
  }

  void serve(tcp::socket socket) {
    auto front = std::make_shared<TlsStream>(std::move(socket), tls);
    front->async_handshake(
        asio::ssl::stream_base::server, [this, front](boost::system::error_code ec) {
          // Returning drops the last reference to the stream, which closes the client's socket
          // before any backend connection is made.
          if (ec) return;
          auto back = std::make_shared<tcp::socket>(context);
          back->async_connect(
              tcp::endpoint(asio::ip::make_address("127.0.0.1"), backendPort),
              [front, back](boost::system::error_code connectError) {
                if (connectError) return;
                // Closing both sockets makes the other pump's pending operation fail, so this runs
                // a second time. Closing a closed socket does no harm, and the error codes are
                // ignored.
                auto end = [front, back] {
                  boost::system::error_code ignored;
                  back->close(ignored);
                  front->lowest_layer().close(ignored);
                };
                std::make_shared<Pump<TlsStream, tcp::socket>>(front, back, end)->start();
                std::make_shared<Pump<tcp::socket, TlsStream>>(back, front, end)->start();
              });
        });
  }
};

TlsTerminator::TlsTerminator(const TestCertificates& certificates, quint16 backendPort)
    : impl_(std::make_unique<Impl>()) {
  impl_->backendPort = backendPort;
  boost::system::error_code ec;
  impl_->tls.use_certificate_chain_file(certificates.serverCertificatePath.toStdString(), ec);
  if (!ec) {
    impl_->tls.use_private_key_file(certificates.serverKeyPath.toStdString(),
                                    asio::ssl::context::pem, ec);
  }
  const tcp::endpoint where(asio::ip::make_address("127.0.0.1"), 0);
  if (!ec) impl_->acceptor.open(where.protocol(), ec);
  if (!ec) impl_->acceptor.bind(where, ec);
  if (!ec) impl_->acceptor.listen(asio::socket_base::max_listen_connections, ec);
  // After a failure in any step above, port_ stays 0 and no thread exists.
  if (ec) return;
  port_ = impl_->acceptor.local_endpoint().port();
  // The accept must be pending before run() starts, since run() returns at once when there is no
  // work.
  impl_->accept();
  impl_->thread = std::thread([impl = impl_.get()] { impl->context.run(); });
}

TlsTerminator::~TlsTerminator() {
  asio::post(impl_->context, [impl = impl_.get()] {
    boost::system::error_code ignored;
    impl->acceptor.close(ignored);
  });
  impl_->context.stop();
  // The thread uses a raw pointer to Impl, so it must end before impl_ is destroyed. It is not
  // joinable when the constructor gave up early.
  if (impl_->thread.joinable()) impl_->thread.join();
}

}  // namespace solvane::app::testing
