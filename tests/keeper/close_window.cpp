// close_window WINDOW: asks a top-level window to close the way a window manager does,
// with a WM_PROTOCOLS client message carrying WM_DELETE_WINDOW; the program then closes
// the window itself, as when its user clicks the close box. With no window manager
// running, nothing else closes a window without killing its program.
#include <cstdio>
#include <cstdlib>

#include "x_client.h"

using x_client::Intern;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: close_window WINDOW\n");
    return 2;
  }
  xcb_connection_t* c = x_client::Connect();
  if (!c) return 1;
  const auto window = static_cast<xcb_window_t>(std::strtoul(argv[1], nullptr, 0));

  union {
    xcb_client_message_event_t message;
    char bytes[32];
  } event{};
  event.message.response_type = XCB_CLIENT_MESSAGE;
  event.message.format = 32;
  event.message.window = window;
  event.message.type = Intern(c, "WM_PROTOCOLS");
  event.message.data.data32[0] = Intern(c, "WM_DELETE_WINDOW");
  event.message.data.data32[1] = XCB_CURRENT_TIME;
  // No event mask: the message goes to the client that made the window.
  xcb_void_cookie_t sent =
      xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, event.bytes);
  xcb_generic_error_t* error = xcb_request_check(c, sent);
  const int status = error ? 1 : 0;
  std::free(error);
  xcb_disconnect(c);
  return status;
}
