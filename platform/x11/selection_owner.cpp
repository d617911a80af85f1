/*
 * Asks the X server which window owns CLIPBOARD and tests whether its id belongs to Qt's own
 * connection. The two requests run one after the other, because the second needs the atom the
 * first returns.
 */
#include "platform/x11/selection_owner.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace tableclip {
namespace {

struct FreeReply {
  void operator()(void* reply) const { std::free(reply); }
};

}  // namespace

std::optional<bool> ClipboardOwnedHere() {
  auto* x11 =
      qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return std::nullopt;
  xcb_connection_t* connection = x11->connection();

  static constexpr char kClipboard[] = "CLIPBOARD";
  std::unique_ptr<xcb_intern_atom_reply_t, FreeReply> atom(xcb_intern_atom_reply(
      connection,
      xcb_intern_atom(connection, /*only_if_exists=*/0, std::strlen(kClipboard), kClipboard),
      nullptr));
  // A missing reply counts as not owned; nullopt is only for having no X11 connection.
  if (!atom) return false;
  std::unique_ptr<xcb_get_selection_owner_reply_t, FreeReply> owner(xcb_get_selection_owner_reply(
      connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
  if (!owner || owner->owner == XCB_NONE) return false;
  // Every window a client creates has an id from that client's own range.
  const xcb_setup_t* setup = xcb_get_setup(connection);
  // With base 0x400000 and mask 0x1fffff, window 0x400007 reduces to 0x400000 and matches;
  // 0x600007 reduces to 0x600000 and does not.
  return (owner->owner & ~setup->resource_id_mask) == setup->resource_id_base;
}

}  // namespace tableclip
