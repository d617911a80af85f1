#pragma once

// The launcher of tableclip-keeper: how the X11 display system keeps the copied text
// after the program ends (keeper_launcher.cpp has the handshake). POSIX and X11 only.

namespace tableclip {

// Called once when the event loop has ended, while the application object still exists;
// does nothing unless Qt runs on X11 (platform xcb). When this program still owns the
// clipboard, makes its text outlive the process: a running clipboard manager takes it
// over; without one, a small background process of this project keeps serving exactly
// that text until another program takes the clipboard.
void KeepClipboardAfterExit();

}  // namespace tableclip
