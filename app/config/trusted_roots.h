#pragma once

#include <QByteArray>
#include <QFuture>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>

namespace solvane::app {

// The certificate authorities that the REST client and the lesson socket both trust: the
// system's, plus, for a private or development service, those in the PEM file named by the
// environment variable SOLVANE_EXTRA_CA_FILE. Both clients are given this one list, so they
// accept or refuse the same certificates whatever else the environment says (OpenSSL's
// SSL_CERT_FILE, for one, is read by neither).
class TrustedRoots final {
 public:
  static constexpr const char* kExtraCaVariable = "SOLVANE_EXTRA_CA_FILE";

  // The system's authorities and the extra file's, if one is named. A named file that cannot
  // be read, or holds no certificate, adds nothing and says so in `problem`.
  static TrustedRoots fromEnvironment(QString* problem = nullptr);
  // The system's authorities and these.
  static TrustedRoots systemAnd(const QList<QSslCertificate>& extra);
  // fromEnvironment() read on a worker thread: reading and parsing the system's authorities
  // takes a few hundred milliseconds, and seconds on a loaded machine, which the UI thread must
  // not wait for. A problem with the extra file is logged as a warning.
  static QFuture<TrustedRoots> readInBackground();

  const QList<QSslCertificate>& certificates() const { return certificates_; }
  // Each certificate in PEM, for TLS stacks outside Qt.
  QList<QByteArray> pem() const;
  // Qt's default TLS settings with exactly these authorities.
  QSslConfiguration sslConfiguration() const;

 private:
  QList<QSslCertificate> certificates_;
};

}  // namespace solvane::app
