/*
 * Checks how an avatar widget turns an address into a picture or its default image, and how its
 * decoder crops and refuses bytes. The helpers at the top build PNG data in memory, both ordinary
 * pictures and ones made to break a limit. A loopback HTTP server hands these out to the
 * parameterised test, which follows the widget's state and then samples pixels of what it draws.
 * Server and widget share the test's thread, so a request is answered while the test waits and
 * events run. The decode tests pass bytes straight to the decoder without a server.
 */
#include "app/ui/user_avatar.h"
#include "tests/support/wait.h"
#include "tests/ui/ui_fixture.h"

#include <QBuffer>
#include <QHttpServer>
#include <QHttpServerResponse>
#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QtEndian>

namespace solvane::app {
namespace {

QByteArray pngOf(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

QByteArray solidPng(QColor colour, QSize size = QSize(64, 64)) {
  QImage image(size, QImage::Format_ARGB32);
  image.fill(colour);
  return pngOf(image);
}

// Bitwise CRC-32 as PNG defines it, needed because the crafted file is assembled by hand. Empty
// data gives 0, as the starting value and the final inversion cancel out.
quint32 crc32(const QByteArray& data) {
  quint32 crc = 0xFFFFFFFFu;
  for (const char byte : data) {
    crc ^= static_cast<quint8>(byte);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is mixed in when the bit shifted out was 1.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc ^ 0xFFFFFFFFu;
}

// Lays out length, type, data and checksum, both numbers big-endian. The length counts the data
// alone while the checksum also covers the type, so an empty IEND takes 12 bytes with a length of
// 0.
QByteArray chunk(const QByteArray& type, const QByteArray& data) {
  QByteArray out(4, '\0');
  qToBigEndian<quint32>(static_cast<quint32>(data.size()), out.data());
  QByteArray crc(4, '\0');
  qToBigEndian<quint32>(crc32(type + data), crc.data());
  return out + type + data + crc;
}

// A real picture of modest size (about 2.9 million pixels) whose file is larger than the
// download limit, because noise does not compress.
QByteArray noisyPng() {
  QImage image(1700, 1700, QImage::Format_RGB32);
  // The fixed seed makes the same noise on each run, so the file size does not vary between runs.
  QRandomGenerator random(7);
  for (int y = 0; y < image.height(); ++y) {
    auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
    // The top byte is forced to 0xFF because Format_RGB32 expects it; the other three stay random.
    for (int x = 0; x < image.width(); ++x) line[x] = random.generate() | 0xFF000000u;
  }
  return pngOf(image);
}

// A tiny file whose header claims a picture of 30000 x 30000 pixels.
QByteArray hugeHeaderPng() {
  // The three bytes not set below stay zero: compression, filter and interlace method.
  QByteArray header(13, '\0');
  qToBigEndian<quint32>(30000, header.data());
  qToBigEndian<quint32>(30000, header.data() + 4);
  header[8] = 8;  // bit depth
  header[9] = 6;  // RGBA
  // The chunks carry correct checksums, so a reader gets as far as the claimed size: 900 million
  // pixels, or 3.6 GB at four bytes each.
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
         chunk("IDAT", QByteArray(16, '\0')) + chunk("IEND", {});
}

// Serves avatars on 127.0.0.1 for the duration of one test.
class AvatarServer {
 public:
  AvatarServer() {
    server_.route("/red.png", [] { return QHttpServerResponse("image/png", solidPng(Qt::red)); });
    server_.route("/broken.png", [] {
      return QHttpServerResponse("image/png", QByteArray("this is not a picture"));
    });
    server_.route("/huge.png", [] { return QHttpServerResponse("image/png", hugeHeaderPng()); });
    server_.route("/enormous.png", [] { return QHttpServerResponse("image/png", noisyPng()); });
    // The body is a valid red picture, so the status code alone has to cause the fallback; a
    // widget ignoring it would show red.
    server_.route("/error.png", [] {
      return QHttpServerResponse("image/png", solidPng(Qt::red),
                                 QHttpServerResponder::StatusCode::InternalServerError);
    });
    // Port 0 lets the system pick a free port, so parallel test runs do not collide.
    port_ = server_.listen(QHostAddress::LocalHost, 0);
  }
  QString url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
  }
  bool listening() const { return port_ != 0; }

 private:
  QHttpServer server_;
  quint16 port_ = 0;
};

struct AvatarRow {
  const char* name;
  std::optional<QString> url;  // a path on the loopback server when it starts with "/"
  UserAvatar::State expected;
  // Whether setting the address starts a request, which the test sees as the loading state.
  bool fetches;
};

class UserAvatarTest : public ::testing::TestWithParam<AvatarRow> {
 protected:
  AvatarServer server_;
};

TEST_P(UserAvatarTest, ShowsThePictureOrFallsBackToTheDefault) {
  ASSERT_TRUE(server_.listening());
  const AvatarRow& row = GetParam();
  std::optional<QString> url = row.url;
  // Paths get the server's address here because the port is unknown when the rows are built. Other
  // values, the empty string included, pass unchanged.
  if (url && url->startsWith('/')) url = server_.url(*url);

  UserAvatar avatar(42);
  // Attached before the address is set, so a change signalled during that call is counted too.
  QSignalSpy changes(&avatar, &UserAvatar::stateChanged);
  avatar.setUrl(url);
  if (row.fetches) {
    // Checked before events run again, so the reply cannot have arrived yet.
    EXPECT_EQ(avatar.state(), UserAvatar::State::loading);
    ASSERT_TRUE(solvane::testing::waitUntil(
        [&] { return avatar.state() != UserAvatar::State::loading; }, std::chrono::seconds(10)));
  } else {
    EXPECT_EQ(changes.count(), 0) << "nothing is fetched";
  }
  EXPECT_EQ(avatar.state(), row.expected);

  const QImage shown = avatar.grab().toImage();
  // Measured in the grabbed image's own pixels, which keeps the centre right on a scaled display.
  const QColor centre = shown.pixelColor(shown.width() / 2, shown.height() / 2);
  if (row.expected == UserAvatar::State::loaded) {
    EXPECT_EQ(centre, QColor(Qt::red));
  } else {
    EXPECT_NE(centre, QColor(Qt::red));
    EXPECT_EQ(centre.alpha(), 255) << "the default picture is drawn";
  }
  EXPECT_EQ(shown.pixelColor(0, 0).alpha(), 0) << "the corner lies outside the circle";
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, UserAvatarTest,
    ::testing::Values(
        AvatarRow{"Picture", "/red.png", UserAvatar::State::loaded, true},
        AvatarRow{"NoAddress", std::nullopt, UserAvatar::State::defaultImage, false},
        AvatarRow{"EmptyAddress", "", UserAvatar::State::defaultImage, false},
        AvatarRow{"LocalFile", "file:///etc/hostname", UserAvatar::State::defaultImage, false},
        AvatarRow{"DataUrl", "data:image/png;base64,iVBORw0KGgo=", UserAvatar::State::defaultImage,
                  false},
        AvatarRow{"Resource", "qrc:/assets/images/default_avatar.png",
                  UserAvatar::State::defaultImage, false},
        AvatarRow{"NotAnAddress", "not an address", UserAvatar::State::defaultImage, false},
        AvatarRow{"Missing", "/missing.png", UserAvatar::State::defaultImage, true},
        AvatarRow{"ServerError", "/error.png", UserAvatar::State::defaultImage, true},
        AvatarRow{"NotAPicture", "/broken.png", UserAvatar::State::defaultImage, true},
        AvatarRow{"HugePicture", "/huge.png", UserAvatar::State::defaultImage, true},
        AvatarRow{"HugeDownload", "/enormous.png", UserAvatar::State::defaultImage, true}),
    [](const auto& row) { return std::string(row.param.name); });

TEST(UserAvatarDecodeTest, ScalesToCoverTheSquareAndKeepsTheCentre) {
  QImage wide(200, 100, QImage::Format_ARGB32);
  wide.fill(Qt::blue);
  for (int y = 0; y < 100; ++y) {
    // The green band is the middle 100 x 100 square. Halved to cover 50 x 50, the picture is 100 x
    // 50 and the crop keeps columns 25 to 74, all green. Squeezed instead of cropped, column 1
    // would come from the blue side.
    for (int x = 50; x < 150; ++x) wide.setPixelColor(x, y, Qt::green);
  }
  const QImage square = UserAvatar::decodeCovering(pngOf(wide), 50);
  ASSERT_EQ(square.size(), QSize(50, 50));
  EXPECT_EQ(square.pixelColor(25, 25), QColor(Qt::green));
  EXPECT_EQ(square.pixelColor(1, 25), QColor(Qt::green)) << "the sides are cropped";
}

TEST(UserAvatarDecodeTest, AVeryThinPictureIsCroppedToItsCentreBeforeScaling) {
  // Scaled to cover first, this picture would become 50 x 45 million pixels (9 GB).
  QImage thin(1, 900'000, QImage::Format_Grayscale8);
  thin.fill(Qt::black);
  // The centre crop is a single pixel near row 450,000, well inside this white band, so rounding
  // by a row does not matter.
  for (int y = 449'000; y < 451'000; ++y) thin.setPixelColor(0, y, Qt::white);
  const QImage square = UserAvatar::decodeCovering(pngOf(thin), 50);
  ASSERT_EQ(square.size(), QSize(50, 50));
  EXPECT_EQ(square.pixelColor(25, 25), QColor(Qt::white));
}

TEST(UserAvatarDecodeTest, RefusesWhatIsNotAPictureOrTooLarge) {
  EXPECT_TRUE(UserAvatar::decodeCovering({}, 42).isNull());
  EXPECT_TRUE(UserAvatar::decodeCovering("garbage", 42).isNull());
  EXPECT_TRUE(UserAvatar::decodeCovering(hugeHeaderPng(), 42).isNull());
  // The same edge length with a valid picture succeeds, so the refusals above come from the bytes.
  EXPECT_FALSE(UserAvatar::decodeCovering(solidPng(Qt::red), 42).isNull());
  const QByteArray noisy = noisyPng();
  ASSERT_GT(noisy.size(), UserAvatar::kMaxDownloadBytes) << "the download limit is what refuses it";
}

}  // namespace
}  // namespace solvane::app
