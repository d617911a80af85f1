/*
 * Finds out whether a display can be reached by connecting to the X server or Wayland compositor
 * itself, and words the message for when none can. The constructor takes the candidate platforms
 * from the command line, else the environment, else a default, and stops at the first that
 * answers. A successful X connection stays open until the destructor; a Wayland one is closed at
 * once.
 */
#include "platform/display/display_server.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace tableclip {
namespace {

// A missing variable reads as empty, so callers cannot tell the two apart.
std::string_view Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// The value after `option` ("-platform NAME", "--platform NAME"), or empty.
std::string_view OptionValue(int argc, char** argv, std::string_view option) {
  // Stops before the last argument, which has no value after it.
  for (int i = 1; i + 1 < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == option || (arg.size() == option.size() + 1 && arg.substr(1) == option)) {
      return argv[i + 1];
    }
  }
  return {};
}

std::vector<std::string_view> Split(std::string_view list, char separator) {
  std::vector<std::string_view> parts;
  while (!list.empty()) {
    const std::size_t end = list.find(separator);
    parts.push_back(list.substr(0, end));
    // "a;;b" gives an empty middle part, but "a;" gives only "a".
    list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
  }
  return parts;
}

bool CompositorListens() {
  std::string path(Environment("WAYLAND_DISPLAY"));
  if (path.empty()) path = "wayland-0";
  // A relative name is a socket inside the runtime directory; an absolute path is used as it
  // stands.
  if (path.front() != '/') {
    const std::string_view runtime = Environment("XDG_RUNTIME_DIR");
    if (runtime.empty()) return false;
    path = std::string(runtime) + '/' + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // A path of exactly this size is refused too: its terminating zero needs a byte.
  if (path.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket_fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_fd < 0) return false;
  const bool listens =
      connect(socket_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
  close(socket_fd);
  return listens;
}

}  // namespace

bool DisplayServerCheck::XServerAccepts(const std::string& display) {
  xcb_connection_t* connection =
      xcb_connect(display.empty() ? nullptr : display.c_str(), nullptr);
  // xcb_connect returns an object even on failure, and that must be disconnected as well.
  if (xcb_connection_has_error(connection) != 0) {
    xcb_disconnect(connection);
    return false;
  }
  x_connection_ = connection;
  return true;
}

DisplayServerCheck::~DisplayServerCheck() {
  if (x_connection_ != nullptr) xcb_disconnect(x_connection_);
}

DisplayServerCheck::DisplayServerCheck(int argc, char** argv) {
  reachable_ = [&] {
    std::string_view platforms = OptionValue(argc, argv, "-platform");
    if (platforms.empty()) platforms = Environment("QT_QPA_PLATFORM");
    const bool named = !platforms.empty();
    // Unnamed, Qt picks Wayland in a Wayland session and X11 otherwise.
    if (!named) platforms = Environment("WAYLAND_DISPLAY").empty() ? "xcb" : "wayland;xcb";
    for (std::string_view platform : Split(platforms, ';')) {
      platform = platform.substr(0, platform.find(':'));  // "xcb:option=value"
      if (platform == "xcb") {
        if (XServerAccepts(std::string(OptionValue(argc, argv, "-display")))) return true;
      } else if (platform.starts_with("wayland")) {
        if (CompositorListens()) return true;
      } else if (!platform.empty()) {
        // Any other platform, such as "offscreen", counts as reachable without a test.
        return true;
      }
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
