// read_partly: asks the CLIPBOARD owner for UTF8_STRING, expects an incremental (INCR)
// transfer, takes its first chunk and then quits in the middle, as a reader that dies
// would. Prints the announced size and the size of the chunk it took.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "x_client.h"

namespace {

xcb_connection_t* c;

xcb_atom_t Intern(const char* name) { return x_client::Intern(c, name); }

// Waits for an event of `type`; returns false when the connection ends first.
bool Await(std::uint8_t type) {
  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) return false;
    const bool match =
        (event->response_type & 0x7F) == type &&
        (type != XCB_PROPERTY_NOTIFY ||
         reinterpret_cast<xcb_property_notify_event_t*>(event)->state == XCB_PROPERTY_NEW_VALUE);
    std::free(event);
    if (match) return true;
  }
}

// Reads and deletes the property, which tells the owner to send the next chunk.
xcb_get_property_reply_t* Take(xcb_window_t window, xcb_atom_t property) {
  return xcb_get_property_reply(
      c, xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
}

}  // namespace

int main() {
  c = x_client::Connect();
  if (!c) return 1;
  const xcb_window_t window = x_client::MakeWindow(c, XCB_EVENT_MASK_PROPERTY_CHANGE);
  const xcb_atom_t property = Intern("RESULT");
  const xcb_atom_t incr = Intern("INCR");
  xcb_convert_selection(c, window, Intern("CLIPBOARD"), Intern("UTF8_STRING"), property,
                        XCB_CURRENT_TIME);
  xcb_flush(c);
  if (!Await(XCB_SELECTION_NOTIFY)) return 1;

  xcb_get_property_reply_t* announced = Take(window, property);
  if (!announced || announced->type != incr || announced->format != 32) return 1;
  std::printf("INCR %u\n", *static_cast<std::uint32_t*>(xcb_get_property_value(announced)));
  std::free(announced);
  xcb_flush(c);

  if (!Await(XCB_PROPERTY_NOTIFY)) return 1;
  xcb_get_property_reply_t* chunk = Take(window, property);
  if (!chunk) return 1;
  std::printf("chunk %d\n", xcb_get_property_value_length(chunk));
  std::free(chunk);
  xcb_disconnect(c);  // with the next chunk asked for and never read
  return 0;
}
