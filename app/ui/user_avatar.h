#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace solvane::app {

// A round user picture of `size` logical pixels. It shows the default avatar until a picture
// from `url` has loaded, and keeps showing it when the address is empty, is not http or https,
// cannot be fetched, is larger than the limits below, or does not decode.
class UserAvatar final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(UserAvatar)

 public:
  enum class State { defaultImage, loading, loaded };
  Q_ENUM(State)

  static constexpr qint64 kMaxDownloadBytes = 8 * 1024 * 1024;
  static constexpr qint64 kMaxImagePixels = 4096LL * 4096LL;
  static constexpr int kAllocationLimitMegabytes = 64;
  static constexpr int kTransferTimeoutMs = 15000;

  explicit UserAvatar(int size, std::optional<QString> url = std::nullopt,
                      QWidget* parent = nullptr);

  void setUrl(std::optional<QString> url);
  const std::optional<QString>& url() const { return url_; }
  int diameter() const { return size_; }
  State state() const { return state_; }

  // The bundled default picture.
  static QString defaultAvatarPath() {
    return QStringLiteral(":/assets/images/default_avatar.png");
  }

  // Decodes `bytes` into a square picture of `side` pixels (scaled to cover, centred), or a null
  // image when the data is not a picture or is larger than the limits.
  static QImage decodeCovering(const QByteArray& bytes, int side);

 signals:
  void stateChanged(solvane::app::UserAvatar::State state);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void load();
  void finish(QNetworkReply* reply);
  void setState(State state);

  int size_;
  std::optional<QString> url_;
  State state_ = State::defaultImage;
  QImage picture_;
  QImage defaultPicture_;
  QPointer<QNetworkReply> reply_;
  QNetworkAccessManager* network_ = nullptr;
};

}  // namespace solvane::app
