#pragma once

// Who owns the X11 CLIPBOARD selection, asked of the X server itself. Qt's own
// QClipboard::ownsClipboard() is its belief: after the server ignored a request to take
// the selection (another program took it with a later timestamp) Qt still answers yes.
// X11 only: the X11 display system and the keeper ask it.

#include <cstdint>
#include <optional>

namespace tableclip {

// Whether the CLIPBOARD selection is owned, at this moment, by a window of this
// program's own X connection (the one Qt's clipboard uses). nullopt when the program
// does not run on X11 (offscreen, Wayland), where the server cannot be asked.
std::optional<bool> ClipboardOwnedHere();

// The window that owns CLIPBOARD at this moment, whoever's it is; 0 when none does.
// nullopt when the program does not run on X11.
std::optional<std::uint32_t> ClipboardOwner();

// The X server time Qt stamps its next requests with, taking a selection among them: the
// time of the last event it handled (of a click or a key, when a copy follows one). A
// selection is owned from the time its request named, and the server refuses a later
// request that names an earlier one; so this, read right after a copy, is the time the
// copy owns the clipboard from. 0 off X11, or while Qt has handled no event yet.
std::uint32_t QtRequestTime();

// Makes Qt stamp its next requests with `time`; whether it does now. Qt only ever moves
// its time forward: a time earlier than that of an event it has handled is refused.
bool SetQtRequestTime(std::uint32_t time);

}  // namespace tableclip
