#pragma once

// The launcher of tableclip-keeper: how the X11 display system keeps the copied text
// after the program ends (keeper_launcher.cpp has the handshake). POSIX and X11 only.

#include <cstdint>

namespace tableclip {

// Called once when the event loop has ended, while the application object still exists;
// does nothing unless Qt runs on X11 (platform xcb). When this program still owns the
// clipboard (from the X server time `owned_since`, 0 when not known), makes its text
// outlive the process: a small background process of this project takes it over, with
// that time, and serves exactly that text, with the same targets, until another program
// takes the clipboard, or a running clipboard manager has confirmed that it saved the text
// and owns the clipboard (not in a Wayland session, XWayland, whose clipboard manager is
// the compositor's window manager). The program ends without waiting for the manager. A
// hand-over that fails leaves the clipboard as it was and prints one line on stderr:
//   "tableclip: クリップボードの内容を引き継げませんでした (tableclip-keeper が応答しません)"
// (nothing when another program copied meanwhile: its newer text stays, as it should).
void KeepClipboardAfterExit(std::uint32_t owned_since);

}  // namespace tableclip
