/*
 * Assembles the list of certificate authorities from the system's store and an optional PEM file,
 * and hands it out as PEM texts or as a Qt TLS configuration. A problem with the extra file never
 * stops the run: the system's list is still returned, and the problem is reported beside it.
 */
#include "app/config/trusted_roots.h"

#include "toolkit/logging/app_logger.h"

#include <QFile>
#include <QFileInfo>
#include <QtConcurrent/QtConcurrent>

namespace solvane::app {
namespace {

// A PEM bundle of authorities is small; anything larger is not one.
constexpr qint64 kMaxCaFileSize = 4 * 1024 * 1024;

}  // namespace

TrustedRoots TrustedRoots::fromEnvironment(QString* problem) {
  QList<QSslCertificate> extra;
  const QString path = qEnvironmentVariable(kExtraCaVariable);
  if (!path.isEmpty()) {
    QFile file(path);
    const QFileInfo info(path);
    // The order matters: a directory, a device or an oversized file is turned away before anything
    // is opened.
    if (!info.isFile() || info.size() > kMaxCaFileSize || !file.open(QIODevice::ReadOnly)) {
      if (problem) *problem = QStringLiteral("cannot read the certificate file ") + path;
    } else {
      // The read is capped again because the file may have grown since its size was checked.
      extra = QSslCertificate::fromData(file.read(kMaxCaFileSize), QSsl::Pem);
      if (extra.isEmpty() && problem) {
        *problem = QStringLiteral("no PEM certificate in ") + path;
      }
    }
  }
  return systemAnd(extra);
}

QFuture<TrustedRoots> TrustedRoots::readInBackground() {
  return QtConcurrent::run([] {
    QString problem;
    TrustedRoots roots = fromEnvironment(&problem);
    if (!problem.isEmpty()) logging::appLogger().warning(problem.toStdString());
    return roots;
  });
}

TrustedRoots TrustedRoots::systemAnd(const QList<QSslCertificate>& extra) {
  TrustedRoots roots;
  roots.certificates_ = QSslConfiguration::systemCaCertificates() + extra;
  return roots;
}

QList<QByteArray> TrustedRoots::pem() const {
  QList<QByteArray> out;
  out.reserve(certificates_.size());
  for (const QSslCertificate& certificate : certificates_) out.append(certificate.toPem());
  return out;
}

QSslConfiguration TrustedRoots::sslConfiguration() const {
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  // Replaces the default configuration's authorities rather than adding to them.
  configuration.setCaCertificates(certificates_);
  return configuration;
}

}  // namespace solvane::app
