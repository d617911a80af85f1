#pragma once

// Whether the program can reach a display server before Qt tries: Qt's own failure to
// open one ends the process with abort() (exit code 134 and a core), with a message
// about reinstalling the application.

#include <string>

struct xcb_connection_t;

namespace tableclip {

// Whether the platform Qt will start on can work. The platform is the one named by
// `-platform NAME` in argv, else by QT_QPA_PLATFORM (a ';'-separated list of fallbacks),
// else Wayland or X11. X11 needs an X server that accepts a connection on `-display
// NAME` or $DISPLAY; Wayland a compositor listening on $WAYLAND_DISPLAY (default
// "wayland-0", relative names under $XDG_RUNTIME_DIR). Any other platform (offscreen,
// minimal, vnc…) needs no server and counts as reachable.
//
// The X connection that answered is held until the object goes, which must be after Qt
// has connected: an X server whose last client leaves resets itself, and a connection
// made during the reset fails (a bare Xvfb, with no window manager, does this).
class DisplayServerCheck {
 public:
  DisplayServerCheck(int argc, char** argv);
  ~DisplayServerCheck();
  DisplayServerCheck(const DisplayServerCheck&) = delete;
  DisplayServerCheck& operator=(const DisplayServerCheck&) = delete;

  bool Reachable() const { return reachable_; }

 private:
  bool XServerAccepts(const std::string& display);

  bool reachable_ = false;
  xcb_connection_t* x_connection_ = nullptr;
};

// The one line for stderr when no display server is reachable, naming both variables
// and their values, e.g.
//   "tableclip: ディスプレイを開けません (DISPLAY=:9, WAYLAND_DISPLAY 未設定)"
std::string NoDisplayMessage();

}  // namespace tableclip
