#pragma once

namespace tableclip {

// Called once when the event loop has ended, while the application object still exists.
// When this program still owns the clipboard, makes its text outlive the process: a
// running clipboard manager takes it over; without one, a small background process of
// this project keeps serving exactly that text until another program takes the
// clipboard.
void KeepClipboardAfterExit();

}  // namespace tableclip
