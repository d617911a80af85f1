#pragma once

// Whether an X server accepts a connection, asked before Qt connects: the X part of the
// display probe (platform/display_choice/display_server.h).

#include <memory>
#include <string>

namespace tableclip {

// Holds the connection that answered until it goes.
using XServerHold = std::unique_ptr<void, void (*)(void*)>;

// A connection to the X server `display` names (empty: $DISPLAY), held; null when the
// server does not accept one. Keep it until Qt has connected: an X server whose last
// client leaves resets itself, and a connection made during the reset fails (a bare Xvfb,
// with no window manager, does this).
XServerHold ConnectToXServer(const std::string& display);

}  // namespace tableclip
