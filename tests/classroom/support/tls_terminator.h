#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace solvane::app::testing {

// Files of a throwaway certificate authority and a server certificate it signed for
// the address 127.0.0.1 (no host name), made with the openssl command in `directory`.
struct TestCertificates {
  QByteArray caPem;
  QString serverCertificatePath;
  QString serverKeyPath;
};
std::optional<TestCertificates> makeTestCertificates(const QString& directory, QString* error);

// Accepts TLS on a loopback port and passes the plain bytes on to a loopback backend port, so a
// plain local service can be reached over wss/https.
class TlsTerminator final {
 public:
  TlsTerminator(const TestCertificates& certificates, quint16 backendPort);
  ~TlsTerminator();
  TlsTerminator(const TlsTerminator&) = delete;
  TlsTerminator& operator=(const TlsTerminator&) = delete;

  // The TLS port, or 0 when it could not listen.
  quint16 port() const { return port_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  quint16 port_ = 0;
};

}  // namespace solvane::app::testing
