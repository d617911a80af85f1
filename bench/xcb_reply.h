#pragma once

// The X server's replies as xcb hands them over (malloc'd, the caller frees), owned.

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace tableclip::bench {

template <typename T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

// The atom named `name`; XCB_ATOM_NONE when the server gives no answer.
inline xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  Reply<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr),
      &std::free);
  return r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace tableclip::bench
