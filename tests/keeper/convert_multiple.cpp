// convert_multiple TARGET...: asks the CLIPBOARD owner for several targets at once
// (MULTIPLE), and prints one line per target: the target, then its value as hex bytes,
// or "refused" when the owner declined that conversion. Values must fit one property.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "x_client.h"

namespace {

xcb_connection_t* c;

xcb_atom_t Intern(const char* name) { return x_client::Intern(c, name); }

// The length counts 4-byte units, so 1 << 20 reads up to 4 MiB. The property stays on the window,
// and the caller frees the reply.
xcb_get_property_reply_t* Read(xcb_window_t window, xcb_atom_t property) {
  return xcb_get_property_reply(
      c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 20), nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  c = x_client::Connect();
  if (!c) return 1;
  const xcb_window_t window = x_client::MakeWindow(c);

  // Target and result property alternate: for targets A and B the list is A, RESULT_1, B,
  // RESULT_2.
  std::vector<xcb_atom_t> pairs;
  for (int i = 1; i < argc; ++i) {
    const std::string property = "RESULT_" + std::to_string(i);
    pairs.push_back(Intern(argv[i]));
    pairs.push_back(Intern(property.c_str()));
  }
  const xcb_atom_t request = Intern("REQUEST");
  // The pairs must be on the window before the request goes out, because the owner reads them from
  // the property that the request names.
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, request, Intern("ATOM_PAIR"), 32,
                      pairs.size(), pairs.data());
  xcb_convert_selection(c, window, Intern("CLIPBOARD"), Intern("MULTIPLE"), request,
                        XCB_CURRENT_TIME);
  xcb_flush(c);

  for (;;) {
    xcb_generic_event_t* event = xcb_wait_for_event(c);
    if (!event) return 1;
    // The owner's answer arrives through SendEvent, which sets the top bit of response_type; the
    // mask removes it before the comparison.
    const bool notified = (event->response_type & 0x7F) == XCB_SELECTION_NOTIFY;
    const xcb_atom_t property =
        notified ? reinterpret_cast<xcb_selection_notify_event_t*>(event)->property : XCB_NONE;
    std::free(event);
    if (!notified) continue;
    if (property == XCB_NONE) {
      std::puts("MULTIPLE refused");
      return 0;
    }
    break;
  }

  xcb_get_property_reply_t* answer = Read(window, request);
  // value_len counts 32-bit atoms here, so it compares directly with the number of entries
  // written.
  if (!answer || answer->value_len != pairs.size()) return 1;
  const auto* answered = static_cast<const xcb_atom_t*>(xcb_get_property_value(answer));
  for (int i = 1; i < argc; ++i) {
    std::printf("%s", argv[i]);
    // The owner replaces the property of a declined pair with None in this same list; for i = 2
    // that is entry 3.
    const xcb_atom_t property = answered[2 * (i - 1) + 1];
    if (property == XCB_NONE) {
      std::printf(" refused\n");
      continue;
    }
    xcb_get_property_reply_t* value = Read(window, property);
    if (!value) return 1;
    const auto* bytes = static_cast<const unsigned char*>(xcb_get_property_value(value));
    const int length = xcb_get_property_value_length(value);
    std::printf(" ");
    for (int b = 0; b < length; ++b) std::printf("%02x", bytes[b]);
    std::printf("\n");
    std::free(value);
  }
  std::free(answer);
  xcb_disconnect(c);
  return 0;
}
