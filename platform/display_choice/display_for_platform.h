#pragma once

// The display system of the platform Qt runs on, chosen when asked: X11 for Qt's X11
// platform, Wayland for Qt's Wayland platforms (each when the build has it), the Win32
// clipboard for Qt's platform "windows" (in a Windows build), Qt's clipboard alone for any
// other.

#include "platform/display/display_system.h"

namespace tableclip {

// The display system for QGuiApplication::platformName(); call it once the application
// object exists (before, the platform is not known yet and Qt's clipboard alone is
// chosen), and before the window is shown: the Wayland one needs the serials of all the
// user's input. The object lives as long as the program.
DisplaySystem& DisplayForPlatform();

}  // namespace tableclip
