#pragma once

// The launcher of tableclip-keeper: how the X11 display system keeps the copied text
// after the program ends (keeper_launcher.cpp has the handshake). POSIX and X11 only.

namespace tableclip {

// Called once when the event loop has ended, while the application object still exists;
// does nothing unless Qt runs on X11 (platform xcb). When this program still owns the
// clipboard, makes its text outlive the process: a running clipboard manager takes it
// over; without one, or in a Wayland session (XWayland, whose clipboard manager is the
// compositor's window manager), a small background process of this project keeps serving
// exactly that text until another program takes the clipboard. A hand-over to it that
// fails leaves the clipboard as it was and prints one line on stderr:
//   "tableclip: クリップボードの内容を引き継げませんでした (tableclip-keeper が応答しません)"
// (nothing when another program copied meanwhile: its newer text stays, as it should).
void KeepClipboardAfterExit();

}  // namespace tableclip
