/*
 * Runs chat connections over TLS through a local terminator placed in front of the fixture's plain
 * endpoint, with certificates generated for each test in a temporary directory. The first test
 * carries a spoken turn and a close all the way through and compares what the client and the
 * endpoint saw. The other two spoil the certificate check, once by an unknown authority and once
 * by a wrong host name, and expect the opening to fail before the endpoint sees a handshake. The
 * fixture's own set-up has to run first, because the terminator forwards to its port.
 */
#include "tests/classroom/socket_fixture.h"
#include "tests/classroom/support/tls_terminator.h"

#include <QTemporaryDir>

namespace solvane::app::testing {
namespace {

using State = ChatConnectionState;

// The lesson socket over TLS, checked against a certificate authority made for this test.
class ChatSocketTls : public SocketFixture {
 protected:
  void SetUp() override {
    SocketFixture::SetUp();
    ASSERT_TRUE(directory.isValid());
    QString error;
    certificates = makeTestCertificates(directory.path(), &error);
    // Skipping ends the test before its body runs, so the optional is not dereferenced empty
    // below.
    if (!certificates) GTEST_SKIP() << "no test certificates: " << error.toStdString();
    terminator = std::make_unique<TlsTerminator>(*certificates, port);
    ASSERT_NE(terminator->port(), 0);
  }

  QUrl secureBase(const char* host) const {
    return QUrl(QStringLiteral("wss://%1:%2").arg(QLatin1String(host)).arg(terminator->port()));
  }

  // Members are destroyed in reverse order, so the terminator goes before the certificates and the
  // directory they were made in.
  QTemporaryDir directory;
  std::optional<TestCertificates> certificates;
  std::unique_ptr<TlsTerminator> terminator;
};

TEST_F(ChatSocketTls, ATurnRunsOverTlsWithTheTrustedAuthority) {
  auto secure = makeService(timing, {certificates->caPem}, secureBase("127.0.0.1"),
                            QStringLiteral("https://127.0.0.1:%1").arg(terminator->port()));
  ChatConnection connection = QCoro::waitFor(secure->connect(QStringLiteral("tls+token"), 3));
  log.attach(connection);
  ASSERT_TRUE(waitForState(State::connected));

  const QByteArray pcm(4096, '\x5a');
  ASSERT_TRUE(secure->sendAudioStart(&connection).isOk());
  secure->sendAudioFrame(&connection, pcm);
  secure->sendAudioEndEvent(&connection, std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return log.messages().size() >= 2; }));
  EXPECT_EQ(binaryData(log.messages()[0]), pcm);

  const auto request = endpoint.handshakes().front();
  // The plus sign is deliberate: left unescaped in a query it could be read back as a space.
  EXPECT_EQ(request.queryValue(QStringLiteral("ct")), QStringLiteral("tls+token"));
  EXPECT_EQ(request.headerValues("origin"),
            std::vector<QByteArray>{
                QStringLiteral("https://127.0.0.1:%1").arg(terminator->port()).toUtf8()});

  connection.sink->close();
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  ASSERT_TRUE(waitUntil([&] { return !endpoint.clientCloses().empty(); }));
  EXPECT_EQ(endpoint.clientCloses().front().code, 4999);
}

TEST_F(ChatSocketTls, AnUntrustedCertificateIsAFailedOpening) {
  auto untrusting = makeService(timing, {}, secureBase("127.0.0.1"));
  ChatConnection connection = QCoro::waitFor(untrusting->connect(QStringLiteral("t"), 1));
  log.attach(connection);
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states().back(), State::unrecoverableError);
  // No handshake means the connection request, with the token in its query, was not delivered.
  EXPECT_EQ(endpoint.handshakeCount(), 0);
}

TEST_F(ChatSocketTls, ACertificateForAnotherHostIsAFailedOpening) {
  // The certificate names the address 127.0.0.1, not the host name "localhost".
  auto misnamed = makeService(timing, {certificates->caPem}, secureBase("localhost"));
  ChatConnection connection = QCoro::waitFor(misnamed->connect(QStringLiteral("t"), 1));
  log.attach(connection);
  ASSERT_TRUE(waitUntil([&] { return log.done; }));
  EXPECT_EQ(log.states().back(), State::unrecoverableError);
  EXPECT_EQ(endpoint.handshakeCount(), 0);
}

}  // namespace
}  // namespace solvane::app::testing
