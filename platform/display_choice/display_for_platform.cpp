/*
 * Picks the display system by the running platform, asked anew at each call, and hands out
 * function-local objects that are built once and reused.
 */
#include "platform/display_choice/display_for_platform.h"

#include "platform/display/qt_display_system.h"
#include "platform/display/qt_platform.h"
#if TABLECLIP_X11
#include "platform/x11/x11_display_system.h"
#endif
#if TABLECLIP_WAYLAND
#include "platform/wayland/wayland_display_system.h"
#endif
#if TABLECLIP_WINDOWS
#include "platform/windows/windows_display_system.h"
#endif

namespace tableclip {

DisplaySystem& DisplayForPlatform() {
  [[maybe_unused]] const QtPlatform platform = RunningQtPlatform();
#if TABLECLIP_X11
  // Built on the first call whatever the platform, unlike the Wayland object, which waits until
  // its platform is the running one.
  static X11DisplaySystem x11;
  if (platform == QtPlatform::kX11) return x11;
#endif
#if TABLECLIP_WAYLAND
  if (platform == QtPlatform::kWayland) {
    static WaylandDisplaySystem wayland;
    return wayland;
  }
#endif
#if TABLECLIP_WINDOWS
  static WindowsDisplaySystem windows;
  if (platform == QtPlatform::kWindows) return windows;
#endif
  static QtDisplaySystem qt_alone;
  return qt_alone;
}

}  // namespace tableclip
