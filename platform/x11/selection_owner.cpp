/*
 * Asks the X server, over the connection Qt already holds, which window has CLIPBOARD, and reads
 * or moves the timestamp Qt puts in its requests. ClipboardOwnedHere builds on ClipboardOwner, and
 * SetQtRequestTime on QtRequestTime. Each of the four looks up the connection first and gives
 * nullopt, 0 or false without one.
 */
#include "platform/x11/selection_owner.h"

#include <qpa/qplatformnativeinterface.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tableclip {
namespace {

// xcb allocates replies with malloc, so they must go back through free, not delete.
struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

// Qt's X connection; null when Qt does not run on X11.
xcb_connection_t* QtConnection() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  return x11 != nullptr ? x11->connection() : nullptr;
}

}  // namespace

std::optional<std::uint32_t> ClipboardOwner() {
  xcb_connection_t* const connection = QtConnection();
  if (connection == nullptr) return std::nullopt;

  static constexpr char kClipboard[] = "CLIPBOARD";
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, /*only_if_exists=*/0, std::strlen(kClipboard), kClipboard),
      nullptr));
  // A failed request reads as "no owner"; nullopt is kept for not running on X11.
  if (!atom) return XCB_NONE;
  std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  return owner ? owner->owner : XCB_NONE;
}

std::optional<bool> ClipboardOwnedHere() {
  const std::optional<std::uint32_t> owner = ClipboardOwner();
  if (!owner) return std::nullopt;
  if (*owner == XCB_NONE) return false;
  // Every window a client creates has an id from that client's own range.
  const xcb_setup_t* setup = xcb_get_setup(QtConnection());
  // With base 0x03a00000 and mask 0x001fffff, owner 0x03a00007 masks to 0x03a00000 and is ours;
  // 0x04000007 masks to 0x04000000 and is not.
  return (*owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

std::uint32_t QtRequestTime() {
  if (QtConnection() == nullptr) return 0;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (native == nullptr || screen == nullptr) return 0;
  // The pointer carries the time itself, not an address, so it must not be dereferenced.
  return static_cast<std::uint32_t>(
      reinterpret_cast<quintptr>(native->nativeResourceForScreen("apptime", screen)));
}

bool SetQtRequestTime(std::uint32_t time) {
  // XCB_CURRENT_TIME is 0, which QtRequestTime also returns for "not known", so the check at the
  // end could not tell success.
  if (time == XCB_CURRENT_TIME || QtConnection() == nullptr) return false;
  QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
  QScreen* screen = QGuiApplication::primaryScreen();
  if (native == nullptr || screen == nullptr) return false;
  using SetTime = void (*)(QScreen*, xcb_timestamp_t);
  // Through the one function type a cast may always go through.
  const auto set = reinterpret_cast<SetTime>(
      reinterpret_cast<void (*)()>(native->nativeResourceFunctionForScreen("setapptime")));
  if (set == nullptr) return false;
  set(screen, time);
  // The setter returns nothing, so reading back shows a refusal: with Qt at 5000, asking for 4000
  // leaves 5000 and gives false.
  return QtRequestTime() == time;
}

}  // namespace tableclip
