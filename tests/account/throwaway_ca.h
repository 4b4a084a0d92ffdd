/*
 * Makes a one-day certificate authority and a server certificate signed by it, by running the
 * openssl tool in a temporary folder. create() has to succeed before the files are of use, and the
 * folder with its keys goes when the object does.
 */
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace solvane::app::testing {

// A throwaway CA and a server certificate for 127.0.0.1, made with the openssl tool:
// ca.pem, server.pem and server.key under path().
class ThrowawayCa {
 public:
  bool create() {
    if (!dir_.isValid()) return false;
    const QString ext = dir_.filePath("ext.cnf");
    QFile extFile(ext);
    if (!extFile.open(QIODevice::WriteOnly)) return false;
    // TLS clients match an IP address against an IP entry here, so the common name would not do.
    extFile.write("basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n");
    extFile.close();
    const QStringList ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    // The order matters: the last run signs the request with the CA's key, both made by the runs
    // before. The first failure stops the chain.
    return run(QStringList{"req", "-x509"} + ec +
               QStringList{"-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "1", "-subj",
                           "/CN=Solvane Test CA"}) &&
           run(QStringList{"req"} + ec +
               QStringList{"-keyout", path("server.key"), "-out", path("server.csr"), "-subj",
                           "/CN=127.0.0.1"}) &&
           run({"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.pem"), "-CAkey",
                path("ca.key"), "-CAcreateserial", "-out", path("server.pem"), "-days", "1",
                "-extfile", ext});
  }
  QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QByteArray caPem() const {
    QFile file(path("ca.pem"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

 private:
  static bool run(const QStringList& arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    // The exit code means something only after a normal exit, so that is asked first.
    return openssl.waitForFinished(60000) && openssl.exitStatus() == QProcess::NormalExit &&
           openssl.exitCode() == 0;
  }
  QTemporaryDir dir_;
};

}  // namespace solvane::app::testing
