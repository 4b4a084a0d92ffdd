#include "app/classroom/screen/key_held_probe.h"

#include <QGuiApplication>
#include <QKeyEvent>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace solvane::app {

std::optional<bool> keyHeldOnDisplay(const QKeyEvent& event) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  // On X11 the native scan code is the key's keycode, which the key map indexes.
  const quint32 keycode = event.nativeScanCode();
  if (!connection || keycode == 0 || keycode > 255) return std::nullopt;
  const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
      xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &std::free);
  if (!keymap) return std::nullopt;
  return ((keymap->keys[keycode / 8] >> (keycode % 8)) & 1) != 0;
}

}  // namespace solvane::app
