#pragma once

// Whether a Wayland compositor listens, asked before Qt connects: the Wayland part of the
// display probe (platform/display_choice/display_server.h). POSIX only.

namespace tableclip {

// Whether a connection to the compositor's socket succeeds: $WAYLAND_DISPLAY (default
// "wayland-0"), a relative name taken under $XDG_RUNTIME_DIR (false when that is unset).
bool CompositorListens();

}  // namespace tableclip
