#pragma once

// Who owns the X11 CLIPBOARD selection, asked of the X server itself. Qt's own
// QClipboard::ownsClipboard() is its belief: after the server ignored a request to take
// the selection (another program took it with a later timestamp) Qt still answers yes.
// X11 only: the X11 display system and the keeper ask it.

#include <optional>

namespace tableclip {

// Whether the CLIPBOARD selection is owned, at this moment, by a window of this
// program's own X connection (the one Qt's clipboard uses). nullopt when the program
// does not run on X11 (offscreen, Wayland), where the server cannot be asked.
std::optional<bool> ClipboardOwnedHere();

}  // namespace tableclip
