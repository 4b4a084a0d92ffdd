#pragma once

#include <QPointer>
#include <QWidget>

namespace solvane::router {

// Holds one page's widget inside a navigator. The frame takes the keyboard focus when its page
// becomes the top one, so covered pages receive no keys. A non-opaque page is shown and
// clickable only where its own child widgets are: elsewhere clicks fall through to the barrier
// under it (the way a centred panel over a dimmed page behaves).
class PageFrame final : public QWidget {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(PageFrame)

 public:
  PageFrame(QWidget* content, bool opaque, QWidget* parent);

  QWidget* content() const { return content_; }
  // A page on its way out takes no pointer input.
  void setInteractive(bool interactive);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void watchChildren();
  void updateMask();

  QPointer<QWidget> content_;
  bool opaque_;
  bool interactive_ = true;
};

}  // namespace solvane::router
