#pragma once

// The kinds of Qt platform the program tells apart, named once: each display system
// belongs to one, and the display probe checks the server of one.

#include <string_view>

namespace tableclip {

enum class QtPlatform {
  kX11,      // "xcb", XWayland included
  kWayland,  // "wayland", "wayland-egl", "wayland-brcm"...
  kWindows,  // "windows"
  kOther,    // offscreen, minimal, vnc... and no platform at all
};

// The kind of the platform Qt calls `name` (without the options after ':'): "xcb" is
// kX11, "wayland-egl" kWayland, "offscreen" kOther.
QtPlatform QtPlatformNamed(std::string_view name);

// The kind of the platform Qt runs on (QGuiApplication::platformName()); kOther while no
// application object exists.
QtPlatform RunningQtPlatform();

// Qt's name of the platform of `kind` (kX11: "xcb"); empty for kOther.
std::string_view QtPlatformName(QtPlatform kind);

}  // namespace tableclip
