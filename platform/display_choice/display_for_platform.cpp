#include "platform/display_choice/display_for_platform.h"

#include <QGuiApplication>
#include <QLatin1String>

#include "platform/display/qt_display_system.h"
#if TABLECLIP_X11
#include "platform/x11/x11_display_system.h"
#include "platform/x11/x_server_probe.h"
#endif
#if TABLECLIP_WAYLAND
#include "platform/wayland/wayland_display_system.h"
#endif
#if TABLECLIP_WINDOWS
#include "platform/windows/windows_display_system.h"
#endif

namespace tableclip {

DisplaySystem& DisplayForPlatform() {
#if TABLECLIP_X11
  static X11DisplaySystem x11;
  if (QGuiApplication::platformName() ==
      QLatin1String(kQtX11Platform.data(), static_cast<qsizetype>(kQtX11Platform.size()))) {
    return x11;
  }
#endif
#if TABLECLIP_WAYLAND
  // Qt's Wayland platforms: "wayland", "wayland-egl", "wayland-brcm"...
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    static WaylandDisplaySystem wayland;
    return wayland;
  }
#endif
#if TABLECLIP_WINDOWS
  static WindowsDisplaySystem windows;
  if (QGuiApplication::platformName() == QLatin1String("windows")) return windows;
#endif
  static QtDisplaySystem qt_alone;
  return qt_alone;
}

}  // namespace tableclip
