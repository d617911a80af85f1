/*
 * Decides at construction whether a platform Qt may start on is usable. The arguments come before
 * the environment, and each candidate goes through CanStart until one passes; an X connection made
 * on the way stays in the object.
 */
#include "platform/display_choice/display_server.h"

#include <cstdlib>
#include <string_view>
#include <vector>

#include "platform/display/qt_platform.h"

#if TABLECLIP_X11
#include "platform/x11/x_server_probe.h"
#endif
#if TABLECLIP_WAYLAND
#include "platform/wayland/compositor_probe.h"
#endif

namespace tableclip {
namespace {

std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  // Unset and empty variables look the same to the callers.
  return value != nullptr ? value : "";
}

// The value after `option` ("-platform NAME", "--platform NAME"), or empty.
std::string_view OptionValue(int argc, char** argv, std::string_view option) {
  // Stops one short of the end so that argv[i + 1] exists; an option given last, without a value,
  // counts as absent.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == option || (arg.size() == option.size() + 1 && arg.substr(1) == option)) {
      return argv[i + 1];
    }
  }
  return {};
}

// Keeps empty parts between separators but adds none after a trailing one: "a;;b" gives "a", "",
// "b", and "a;" gives "a".
std::vector<std::string_view> Split(std::string_view list, char separator) {
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    parts.push_back(list.substr(0, end));
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return parts;
}

}  // namespace

bool DisplayServerCheck::CanStart([[maybe_unused]] QtPlatform platform,
                                  [[maybe_unused]] std::string_view display) {
#if TABLECLIP_X11
  if (platform == QtPlatform::kX11) {
    // Stored in the member, not a local, so that the connection outlives this check.
    x_server_ = ConnectToXServer(std::string(display));
    return x_server_ != nullptr;
  }
#endif
#if TABLECLIP_WAYLAND
  if (platform == QtPlatform::kWayland) return CompositorListens();
#endif
  return true;
}

DisplayServerCheck::DisplayServerCheck(int argc, char** argv) {
  reachable_ = [&] {
    const std::string_view display = OptionValue(argc, argv, "-display");
    std::string_view platforms = OptionValue(argc, argv, "-platform");
    if (platforms.empty()) platforms = Environment("QT_QPA_PLATFORM");
    if (platforms.empty()) {
      // Unnamed, Qt picks Wayland in a Wayland session and X11 otherwise.
      if (!Environment("WAYLAND_DISPLAY").empty() && CanStart(QtPlatform::kWayland, display)) {
        return true;
      }
#if TABLECLIP_X11
      return CanStart(QtPlatform::kX11, display);
#else
      return true;  // no X11 check in this build: Qt is left to try
#endif
    }
    for (std::string_view platform : Split(platforms, ';')) {
      platform = platform.substr(0, platform.find(':'));  // "name:option=value"
      // An empty name must be skipped: it would map to kOther, which CanStart accepts. With
      // "wayland;xcb", X11 is tried only if Wayland fails.
      if (!platform.empty() && CanStart(QtPlatformNamed(platform), display)) return true;
    }
    return false;
  }();
}

std::string NoDisplayMessage() {
  auto described = [](const char* name) {
    const std::string_view value = Environment(name);
    return std::string(name) + (value.empty() ? " 未設定" : "=" + std::string(value));
  };
  return "tableclip: ディスプレイを開けません (" + described("DISPLAY") + ", " +
         described("WAYLAND_DISPLAY") + ")";
}

}  // namespace tableclip
