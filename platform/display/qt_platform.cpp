/*
 * Translates between Qt's platform names and the program's kinds, with the spellings kept only in
 * QtPlatformName's switch.
 */
#include "platform/display/qt_platform.h"

#include <QGuiApplication>

namespace tableclip {

std::string_view QtPlatformName(QtPlatform kind) {
  switch (kind) {
    case QtPlatform::kX11:
      return "xcb";
    case QtPlatform::kWayland:
      return "wayland";
    case QtPlatform::kWindows:
      return "windows";
    case QtPlatform::kOther:
      break;
  }
  return {};
}

QtPlatform QtPlatformNamed(std::string_view name) {
  // An exact match: "xcb:option" would give kOther, so callers cut the options off first.
  if (name == QtPlatformName(QtPlatform::kX11)) return QtPlatform::kX11;
  // Qt's Wayland platforms all start so, whatever their graphics.
  if (name.starts_with(QtPlatformName(QtPlatform::kWayland))) return QtPlatform::kWayland;
  if (name == QtPlatformName(QtPlatform::kWindows)) return QtPlatform::kWindows;
  return QtPlatform::kOther;
}

QtPlatform RunningQtPlatform() {
  if (qGuiApp == nullptr) return QtPlatform::kOther;
  // The temporary string lives until the call returns, so the view passed stays valid.
  return QtPlatformNamed(QGuiApplication::platformName().toStdString());
}

}  // namespace tableclip
