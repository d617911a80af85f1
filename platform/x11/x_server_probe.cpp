/*
 * Opens an X connection and wraps it in a holder whose deleter closes it.
 */
#include "platform/x11/x_server_probe.h"

#include <xcb/xcb.h>

namespace tableclip {

XServerHold ConnectToXServer(const std::string& display) {
  xcb_connection_t* connection = xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  if (xcb_connection_has_error(connection) != 0) {
    // xcb_connect returns an object even on failure, and it still has to be released.
    xcb_disconnect(connection);
    return XServerHold(nullptr, [](void*) {});
  }
  return XServerHold(connection,
                     [](void* held) { xcb_disconnect(static_cast<xcb_connection_t*>(held)); });
}

}  // namespace tableclip
