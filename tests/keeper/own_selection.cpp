// own_selection NAME: takes the selection NAME, writes "owned" on standard output, and
// declines every request for it until killed or until another program takes it. Stands
// in for a program that merely holds a selection, such as a clipboard manager.
#include <cstdio>
#include <cstdlib>

#include "x_client.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: own_selection NAME\n");
    return 2;
  }
  xcb_connection_t* c = x_client::Connect();
  if (!c) return 1;
  const xcb_window_t window = x_client::MakeWindow(c);
  const xcb_atom_t selection = x_client::Intern(c, argv[1]);
  if (selection == XCB_NONE) return 1;
  xcb_set_selection_owner(c, window, selection, XCB_CURRENT_TIME);
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
  const bool owned = owner && owner->owner == window;
  std::free(owner);
  if (!owned) return 1;
  std::puts("owned");
  std::fflush(stdout);

  while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
    const auto type = event->response_type & 0x7F;
    if (type == XCB_SELECTION_CLEAR) return 0;
    if (type == XCB_SELECTION_REQUEST) {
      const auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
      union {
        xcb_selection_notify_event_t notify;
        char bytes[32];
      } reply{};
      reply.notify.response_type = XCB_SELECTION_NOTIFY;
      reply.notify.time = request->time;
      reply.notify.requestor = request->requestor;
      reply.notify.selection = request->selection;
      reply.notify.target = request->target;
      reply.notify.property = XCB_NONE;
      xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT, reply.bytes);
      xcb_flush(c);
    }
    std::free(event);
  }
  return 0;
}
