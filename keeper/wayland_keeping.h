#pragma once

// The keeper's text for Wayland programs, in a Wayland session, where the compositor does
// not pass the keeper's X selection on to them.
//
// A compositor's bridge between X11 and Wayland may pass an X selection on only while an
// X11 window is active (KWin does): the keeper takes the clipboard after the window has
// gone, so Wayland programs would be left with the window's stale selection, which gives
// nothing. Nor would the keeper learn of a Wayland program's copy, which reaches X only
// then. So, with WAYLAND_DISPLAY set and a compositor that offers data control (which
// sets the selection without a window), the keeper connects to the compositor too, on a
// thread of its own, and looks at the Wayland selection:
//   - one that gives the keeper's text, byte for byte, is the bridge's, from the keeper's
//     X selection: nothing more to do (sway, a KWin with an X11 window active);
//   - one that gives another text, or none at all, at the start, is left from the
//     window: the keeper offers its text as the selection itself, in the types the
//     window offers on Wayland, and serves the pastes without blocking
//     (platform/wayland/paste_writer.h);
//   - later, one that gives another text is another program's copy: the keeper ends, as
//     it does when an X program takes the clipboard; so too once the X clipboard is
//     another's and so is the Wayland selection. No selection at all while the X
//     clipboard is still the keeper's has the keeper offer its text again.
// While the keeper's own Wayland selection stands, the X clipboard taken from the keeper
// is the bridge passing that selection on to X (once an X11 window is activated), and the
// keeper stays for it. A compositor without data control, or one that cannot be reached,
// changes nothing: the keeper keeps the X clipboard alone.
//
// A selection's text is read once, bounded by the keeper's own (a longer one differs),
// and given up after 5 s without progress, taken then for another text: KWin never
// answers for the window's stale selection, so there the keeper's own stands about 5 s
// after the window has closed.

#include <QByteArray>
#include <functional>
#include <memory>

namespace tableclip {

class WaylandKeeping {
 public:
  // Starts as above; `replaced` is called once, from the keeping's own thread, when the
  // keeper is to end.
  WaylandKeeping(QByteArray text, std::function<void()> replaced);
  ~WaylandKeeping();
  WaylandKeeping(const WaylandKeeping&) = delete;
  WaylandKeeping& operator=(const WaylandKeeping&) = delete;

  // Tells that the X clipboard has gone to another program; whether the keeper is still
  // to stay: its own Wayland selection stands.
  bool StaysAfterXClipboardLost();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace tableclip
