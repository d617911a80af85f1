#pragma once

// Whether the program can reach a display server before Qt tries: Qt's own failure to
// open one ends the process with abort() (exit code 134 and a core), with a message
// about reinstalling the application. The platform-neutral part of the probe: the
// platform named, and each platform's own check (platform/x11/x_server_probe.h,
// platform/wayland/compositor_probe.h) where the build has it.

#include <memory>
#include <string>
#include <string_view>

#include "platform/display/qt_platform.h"

namespace tableclip {

// Whether the platform Qt will start on can work. The platform is the one named by
// `-platform NAME` in argv, else by QT_QPA_PLATFORM (a ';'-separated list of fallbacks),
// else Wayland or X11. X11 needs an X server that accepts a connection on `-display
// NAME` or $DISPLAY; Wayland a compositor listening on $WAYLAND_DISPLAY (default
// "wayland-0", relative names under $XDG_RUNTIME_DIR). Any other platform (offscreen,
// minimal, vnc…) needs no server and counts as reachable, and so does a platform whose
// check this build lacks (X11 in a build without it): Qt is left to try.
//
// The X connection that answered is held until the object goes, which must be after Qt
// has connected: an X server whose last client leaves resets itself, and a connection
// made during the reset fails (a bare Xvfb, with no window manager, does this).
class DisplayServerCheck {
 public:
  DisplayServerCheck(int argc, char** argv);
  ~DisplayServerCheck() = default;
  DisplayServerCheck(const DisplayServerCheck&) = delete;
  DisplayServerCheck& operator=(const DisplayServerCheck&) = delete;

  bool Reachable() const { return reachable_; }

 private:
  // Whether a platform of that kind can start, `display` being the X display named by
  // `-display` (empty: $DISPLAY).
  bool CanStart(QtPlatform platform, std::string_view display);

  bool reachable_ = false;
  std::unique_ptr<void, void (*)(void*)> x_server_{nullptr, nullptr};
};

// The one line for stderr when no display server is reachable, naming both variables
// and their values, e.g.
//   "tableclip: ディスプレイを開けません (DISPLAY=:9, WAYLAND_DISPLAY 未設定)"
std::string NoDisplayMessage();

}  // namespace tableclip
