/*
 * Shows a round picture fetched over HTTP, with a bundled default whenever there is none. setUrl
 * drops the running request and calls load, which checks the address and starts the download;
 * finish then decodes the reply and stores the result. reply_ marks the one request whose answer
 * still counts, and paintEvent draws picture_ or, while that is null, the default.
 */
#include "app/ui/user_avatar.h"

#include "app/ui/assets.h"
#include "toolkit/logging/app_logger.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPainterPath>
#include <QUrl>

#include <cmath>

namespace solvane::app {

UserAvatar::UserAvatar(int size, std::optional<QString> url, QWidget* parent)
    : QWidget(parent), size_(size) {
  setObjectName(QStringLiteral("userAvatar"));
  setFixedSize(size_, size_);
  setAttribute(Qt::WA_TranslucentBackground);
  ensureAssets();
  defaultPicture_ = QImage(defaultAvatarPath());
  setUrl(std::move(url));
}

void UserAvatar::setUrl(std::optional<QString> url) {
  // The same address is ignored while it is loading or shown, but setting it again after a
  // fallback to the default tries once more.
  if (url == url_ && state_ != State::defaultImage) return;
  url_ = std::move(url);
  if (reply_) {
    // Disconnecting must come before abort, which emits finished at once and would run finish for
    // the dropped request.
    reply_->disconnect(this);
    reply_->abort();
    reply_->deleteLater();
  }
  picture_ = QImage();
  load();
  update();
}

void UserAvatar::load() {
  if (!url_ || url_->isEmpty()) {
    setState(State::defaultImage);
    return;
  }
  const QUrl address(*url_, QUrl::StrictMode);
  const QString scheme = address.scheme().toLower();
  if (!address.isValid() || address.host().isEmpty() ||
      (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
    logging::appLogger().warning("Avatar address is not an http(s) address; showing the default");
    setState(State::defaultImage);
    return;
  }
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(address);
  request.setTransferTimeout(kTransferTimeoutMs);
  // Follows redirects, but not from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::NoLessSafeRedirectPolicy);
  reply_ = network_->get(request);
  setState(State::loading);
  QNetworkReply* reply = reply_;
  connect(reply, &QNetworkReply::downloadProgress, this, [reply](qint64 received, qint64 total) {
    // The total is -1 when the server gives no length, so the received count is checked too.
    // Aborting ends in finish with an error, which shows the default.
    if (received > kMaxDownloadBytes || total > kMaxDownloadBytes) reply->abort();
  });
  connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
}

void UserAvatar::finish(QNetworkReply* reply) {
  reply->deleteLater();
  // An answer that is no longer the current request is discarded, so it cannot replace a newer
  // picture.
  if (reply != reply_) return;
  reply_ = nullptr;
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
    logging::appLogger().warning("Avatar could not be loaded; showing the default");
    setState(State::defaultImage);
    return;
  }
  // Device pixels, rounded up: a size of 33 at a ratio of 1.25 gives 41.25 and so 42.
  const int side = static_cast<int>(std::ceil(size_ * devicePixelRatioF()));
  // Reading one byte past the limit lets decodeCovering recognise an oversized body by its length
  // instead of getting one cut to fit.
  QImage decoded = decodeCovering(reply->read(kMaxDownloadBytes + 1), side);
  if (decoded.isNull()) {
    logging::appLogger().warning("Avatar picture is not usable; showing the default");
    setState(State::defaultImage);
    return;
  }
  decoded.setDevicePixelRatio(devicePixelRatioF());
  // Stored before the state changes, so listeners to stateChanged already find the new picture.
  picture_ = std::move(decoded);
  setState(State::loaded);
  update();
}

// Returns a square image of exactly side by side pixels, or a null image for input it refuses.
QImage UserAvatar::decodeCovering(const QByteArray& bytes, int side) {
  if (bytes.isEmpty() || bytes.size() > kMaxDownloadBytes || side <= 0) return {};
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  reader.setAllocationLimit(kAllocationLimitMegabytes);
  const QSize full = reader.size();
  if (!full.isValid() || full.isEmpty() ||
      static_cast<qint64>(full.width()) * full.height() > kMaxImagePixels) {
    return {};
  }
  // The centred square of the picture, scaled down to the side: cropping first keeps the work
  // within the decoded picture even for a very thin one.
  const int square = std::min(full.width(), full.height());
  // A picture of 400 by 300 has a square of 300 and is cut from x 50, y 0. The scaled size applies
  // to this cut-out, not to the full picture.
  reader.setClipRect(
      QRect((full.width() - square) / 2, (full.height() - square) / 2, square, square));
  reader.setScaledSize(QSize(side, side));
  QImage image = reader.read();
  if (image.isNull()) return {};
  // Covers a reader that returns a size other than the one requested.
  if (image.size() != QSize(side, side)) {
    image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

void UserAvatar::setState(State state) {
  if (state_ == state) return;
  state_ = state;
  emit stateChanged(state_);
}

void UserAvatar::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath circle;
  circle.addEllipse(QRectF(rect()));
  painter.setClipPath(circle);
  const QImage& shown = picture_.isNull() ? defaultPicture_ : picture_;
  // Drawing into the widget's rectangle scales the default picture to fit, whatever its own size.
  if (!shown.isNull()) painter.drawImage(QRectF(rect()), shown);
}

}  // namespace solvane::app
