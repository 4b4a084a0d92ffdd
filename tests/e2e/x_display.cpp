/*
 * Drives an X server over one xcb connection: input goes out as XTEST requests, and pixels,
 * windows and the keyboard map come back as replies. open() checks the connection, the extension
 * and the pixel byte order before an XDisplay exists, so the other methods rely on all three.
 * Pointer and key methods end in fakeInput, which waits for the server's verdict on each request.
 * A refused input request or an unusable screen image clears healthy_, which is not set again.
 */
#include "tests/e2e/x_display.h"

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xproto.h>

#include <sys/uio.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace solvane::e2e {
namespace {

// The XTEST extension's FakeInput request. libxcb carries no binding for XTEST, so the request
// is written here as the extension's protocol lays it out (36 bytes, nine 4-byte units, in the
// client's byte order); xcb fills in the extension's major opcode and the length.
xcb_extension_t xtestExtension = {"XTEST", 0};
constexpr std::uint8_t kFakeInputRequest = 2;
constexpr std::size_t kFakeInputSize = 36;
// Byte offsets into the request; bytes not written stay zero because fakeInput starts from a
// cleared array.
constexpr std::size_t kTypeOffset = 4;
constexpr std::size_t kDetailOffset = 5;
constexpr std::size_t kRootOffset = 12;
constexpr std::size_t kRootXOffset = 24;
constexpr std::size_t kRootYOffset = 26;

// The type of `value` decides how many bytes are written, so callers cast to the field's width: a
// 16-bit value at offset 26 fills bytes 26 and 27. The copy also works at unaligned offsets;
// nothing checks the end of the array.
template <class T>
void put(std::array<std::uint8_t, kFakeInputSize>& request, std::size_t offset, T value) {
  std::memcpy(request.data() + offset, &value, sizeof value);
}

template <class Reply>
using ReplyPtr = std::unique_ptr<Reply, decltype(&std::free)>;

// xcb hands replies over as malloc'd memory that the caller must free. A null reply, meaning the
// request failed, may be wrapped too: unique_ptr does not call its deleter on null.
template <class Reply>
ReplyPtr<Reply> own(Reply* reply) {
  return ReplyPtr<Reply>(reply, &std::free);
}

// The 0 passed as only_if_exists makes the server create a missing atom, so XCB_ATOM_NONE here
// means that the request failed. Waits for the reply.
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  const auto reply = own(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
      nullptr));
  return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

std::unique_ptr<XDisplay> XDisplay::open(const QByteArray& display, QString* error) {
  xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
  // xcb_connect returns an object even when it fails, so the error must be asked for and the
  // object still released.
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    if (error) *error = QStringLiteral("cannot connect to the X display %1").arg(display);
    return nullptr;
  }
  // This reply belongs to xcb's own cache and must not be freed, unlike those passed to own().
  const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(connection, &xtestExtension);
  if (!xtest || !xtest->present) {
    xcb_disconnect(connection);
    if (error) *error = QStringLiteral("the X display %1 has no XTEST extension").arg(display);
    return nullptr;
  }
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // grab() copies pixels without swapping bytes, so a server with the other order is refused here.
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) {
    xcb_disconnect(connection);
    if (error)
      *error = QStringLiteral(
                   "the X display %1 sends pixels most significant byte "
                   "first, which the screen reader does not read")
                   .arg(display);
    return nullptr;
  }
  // The constructor is private, which rules out std::make_unique. From here the object owns the
  // connection and its destructor closes it.
  return std::unique_ptr<XDisplay>(new XDisplay(connection));
}

XDisplay::XDisplay(xcb_connection_t* connection) : connection_(connection) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
  root_ = screen->root;
  screenSize_ = QSize(screen->width_in_pixels, screen->height_in_pixels);
}

XDisplay::~XDisplay() { xcb_disconnect(connection_); }

QSize XDisplay::screenSize() const { return screenSize_; }

QImage XDisplay::grab(const QRect& area) {
  // Clipping matters because the server refuses a GetImage that reaches beyond the screen. An area
  // wholly outside gives a null image and leaves healthy_ as it was.
  const QRect rect = (area.isEmpty() ? QRect(QPoint(), screenSize_) : area)
                         .intersected(QRect(QPoint(), screenSize_));
  if (rect.isEmpty()) return {};
  const auto reply = own(xcb_get_image_reply(
      connection_,
      xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                    static_cast<std::int16_t>(rect.x()), static_cast<std::int16_t>(rect.y()),
                    static_cast<std::uint16_t>(rect.width()),
                    static_cast<std::uint16_t>(rect.height()), ~0u),
      nullptr));
  // A 24-bit screen sends 32 bits a pixel, blue first: the layout of QImage::Format_RGB32.
  const int bytesPerLine = rect.width() * 4;
  // The length check guards the copy below: an area of 100 by 50 must bring 400 bytes a row, 20000
  // in all. Packed or padded layouts fail it.
  if (!reply || reply->depth != 24 ||
      xcb_get_image_data_length(reply.get()) != bytesPerLine * rect.height()) {
    healthy_ = false;
    return {};
  }
  QImage image(rect.size(), QImage::Format_RGB32);
  const std::uint8_t* data = xcb_get_image_data(reply.get());
  for (int y = 0; y < rect.height(); ++y) {
    std::memcpy(image.scanLine(y), data + static_cast<std::ptrdiff_t>(y) * bytesPerLine,
                static_cast<std::size_t>(bytesPerLine));
  }
  return image;
}

// Looks at the root's direct children, which the server lists from bottom to top, so of several
// matches the lowest in the stack is returned.
std::optional<XDisplay::Window> XDisplay::findWindow(const QByteArray& windowClass) {
  const auto tree =
      own(xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr));
  if (!tree) return std::nullopt;
  const xcb_window_t* children = xcb_query_tree_children(tree.get());
  const int count = xcb_query_tree_children_length(tree.get());
  for (int i = 0; i < count; ++i) {
    const xcb_window_t window = children[i];
    const auto attributes = own(xcb_get_window_attributes_reply(
        connection_, xcb_get_window_attributes(connection_, window), nullptr));
    // A window may be destroyed between the tree query and this one; its reply is then null and
    // the search goes on.
    if (!attributes || attributes->map_state != XCB_MAP_STATE_VIEWABLE) continue;
    // The length of 256 counts 4-byte units, so up to 1024 bytes are read.
    const auto property = own(xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256),
        nullptr));
    if (!property) continue;
    // WM_CLASS is the instance name and the class name, each ended by a zero byte.
    const QByteArray names(static_cast<const char*>(xcb_get_property_value(property.get())),
                           xcb_get_property_value_length(property.get()));
    if (!names.toLower().contains(windowClass.toLower())) continue;
    const auto geometry =
        own(xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr));
    // The geometry's own x and y are relative to the parent, so the window's inner corner is
    // translated to root coordinates instead.
    const auto origin = own(xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr));
    if (!geometry || !origin) continue;
    return Window{window, QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height)};
  }
  return std::nullopt;
}

// An empty event mask sends the message to the client that created the window. Closing is up to
// that client, and this method does not wait for it or report a failure.
void XDisplay::requestClose(std::uint32_t window) {
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = window;
  event.type = internAtom(connection_, "WM_PROTOCOLS");
  event.data.data32[0] = internAtom(connection_, "WM_DELETE_WINDOW");
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection_, 0, window, XCB_EVENT_MASK_NO_EVENT,
                 reinterpret_cast<const char*>(&event));
  // No reply is awaited, so without the flush the event could stay in xcb's output buffer.
  xcb_flush(connection_);
}

// Detail 0 makes the motion absolute.
void XDisplay::moveTo(QPoint position) { fakeInput(XCB_MOTION_NOTIFY, 0, position); }

// Acts where the pointer is: the server ignores the position for buttons and keys, so call moveTo
// first.
void XDisplay::pressButton(int button) {
  fakeInput(XCB_BUTTON_PRESS, static_cast<std::uint8_t>(button));
}

void XDisplay::releaseButton(int button) {
  fakeInput(XCB_BUTTON_RELEASE, static_cast<std::uint8_t>(button));
}

// The result tells whether the keyboard map has the key; a refusal by the server shows in
// healthy_. The key stays down until releaseKey.
bool XDisplay::pressKey(std::uint32_t keysym) {
  const auto keycode = keycodeFor(keysym);
  if (keycode) fakeInput(XCB_KEY_PRESS, *keycode);
  return keycode.has_value();
}

bool XDisplay::releaseKey(std::uint32_t keysym) {
  const auto keycode = keycodeFor(keysym);
  if (keycode) fakeInput(XCB_KEY_RELEASE, *keycode);
  return keycode.has_value();
}

bool XDisplay::tapKey(std::uint32_t keysym) { return pressKey(keysym) && releaseKey(keysym); }

// Stops at the first character it cannot type, with the earlier ones already sent: "aB" types a,
// then returns false.
bool XDisplay::type(const QString& text) {
  for (const QChar c : text) {
    const char16_t code = c.unicode();
    const bool typable = (code >= u'0' && code <= u'9') || (code >= u'a' && code <= u'z');
    // The keysyms of these characters are their Latin-1 codes.
    if (!typable || !tapKey(code)) return false;
  }
  return true;
}

std::optional<std::uint8_t> XDisplay::keycodeFor(std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection_);
  const std::uint8_t first = setup->min_keycode;
  // Keycodes lie between 8 and 255, so the count is at most 248 and fits a byte.
  const std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - first + 1);
  const auto map = own(xcb_get_keyboard_mapping_reply(
      connection_, xcb_get_keyboard_mapping(connection_, first, count), nullptr));
  if (!map || map->keysyms_per_keycode == 0) return std::nullopt;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(map.get());
  // The map is one flat array with a fixed number of keysyms per key: at 7 per key and first
  // keycode 8, i = 2 reads entry 14 and stands for keycode 10.
  for (int i = 0; i < count; ++i) {
    // The first keysym of a key is the one it types without modifiers.
    if (keysyms[i * map->keysyms_per_keycode] == keysym) {
      return static_cast<std::uint8_t>(first + i);
    }
  }
  return std::nullopt;
}

void XDisplay::fakeInput(std::uint8_t type, std::uint8_t detail, QPoint position) {
  std::array<std::uint8_t, kFakeInputSize> request{};
  request[1] = kFakeInputRequest;
  request[kTypeOffset] = type;
  request[kDetailOffset] = detail;
  // Time 0 is "now"; the device id is read only for extension events.
  put(request, kRootOffset, static_cast<std::uint32_t>(root_));
  put(request, kRootXOffset, static_cast<std::int16_t>(position.x()));
  put(request, kRootYOffset, static_cast<std::int16_t>(position.y()));

  // xcb_send_request uses the two entries before the given one for the request's header.
  std::array<iovec, 3> parts{};
  // The first two entries stay empty for xcb, and the request goes in the third.
  parts[2].iov_base = request.data();
  parts[2].iov_len = request.size();
  xcb_protocol_request_t info{};
  info.count = 1;
  info.ext = &xtestExtension;
  info.opcode = kFakeInputRequest;
  // FakeInput has no reply. Sending it checked keeps any error for xcb_request_check, which waits
  // until the server has handled the request, so inputs take effect in call order.
  info.isvoid = 1;
  const unsigned sequence = xcb_send_request(connection_, XCB_REQUEST_CHECKED, &parts[2], &info);
  xcb_generic_error_t* failure = xcb_request_check(connection_, xcb_void_cookie_t{sequence});
  if (failure) {
    healthy_ = false;
    std::free(failure);
  }
}

}  // namespace solvane::e2e
