#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

struct xcb_connection_t;

namespace solvane::e2e {

// One connection to an X display (the test's own virtual screen) that acts as the pupil's
// hands and eyes: it moves the pointer, presses buttons and keys through the X server's XTEST
// extension, so that the program under test receives them as input from real devices, and it
// reads the screen's pixels. Coordinates are the root window's.
class XDisplay final {
 public:
  // Connects to `display` (the DISPLAY value, with the authority file XAUTHORITY names). None,
  // with the reason in `error`, when the display does not answer or has no XTEST.
  static std::unique_ptr<XDisplay> open(const QByteArray& display, QString* error);
  ~XDisplay();
  XDisplay(const XDisplay&) = delete;
  XDisplay& operator=(const XDisplay&) = delete;

  QSize screenSize() const;
  // The pixels of an area of the screen (the whole screen when `area` is empty).
  QImage grab(const QRect& area = {});

  // A top-level window that is shown and whose WM_CLASS contains `windowClass` (ignoring
  // case): its id and its area on the screen.
  struct Window {
    std::uint32_t id = 0;
    QRect area;
  };
  std::optional<Window> findWindow(const QByteArray& windowClass);
  // Asks a window to close as a window manager's close button does (WM_DELETE_WINDOW).
  void requestClose(std::uint32_t window);

  void moveTo(QPoint position);
  void pressButton(int button = 1);
  void releaseButton(int button = 1);
  // Presses and releases the key that types `keysym` without modifiers (digits, lower-case
  // letters, XK_Tab, XK_Return, …). False when the keyboard map has no such key.
  bool tapKey(std::uint32_t keysym);
  bool pressKey(std::uint32_t keysym);
  bool releaseKey(std::uint32_t keysym);
  // Types text of digits and lower-case Latin letters.
  bool type(const QString& text);

  // Whether every request so far was accepted.
  bool healthy() const { return healthy_; }

 private:
  explicit XDisplay(xcb_connection_t* connection);
  std::optional<std::uint8_t> keycodeFor(std::uint32_t keysym);
  void fakeInput(std::uint8_t type, std::uint8_t detail, QPoint position = {});

  xcb_connection_t* connection_;
  std::uint32_t root_ = 0;
  QSize screenSize_;
  bool healthy_ = true;
};

}  // namespace solvane::e2e
