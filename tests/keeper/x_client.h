#pragma once

// What the small X clients of these tests share: the connection, atoms by name, and an
// unmapped window of their own to receive selections and events on.

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace x_client {

// Connects to the display that $DISPLAY names; nullptr when it cannot be reached.
inline xcb_connection_t* Connect() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (!xcb_connection_has_error(c)) return c;
  xcb_disconnect(c);
  return nullptr;
}

// The atom called `name`, made when no program has named it yet; XCB_NONE when the
// server does not answer.
inline xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_NONE;
  std::free(reply);
  return atom;
}

// A 1x1 input-only window on the first screen, never mapped, that reports `event_mask`.
inline xcb_window_t MakeWindow(xcb_connection_t* c, std::uint32_t event_mask = 0) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, 0, window, screen->root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &event_mask);
  return window;
}

}  // namespace x_client
