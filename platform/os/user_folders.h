#pragma once

// Where the system keeps what the program needs to find: the folder of the user's own
// settings, and the running executable.

#include <filesystem>

namespace tableclip {

// The folder under which programs keep the user's settings: $XDG_CONFIG_HOME when it is
// set and not empty, else $HOME/.config (POSIX); %APPDATA% when it is set (a test or a
// portable set-up may point it elsewhere), else the known folder RoamingAppData
// ("C:\Users\me\AppData\Roaming") (Windows). Empty when none is to be had.
std::filesystem::path UserSettingsFolder();

// The full path of the running executable, whatever the name it was started under
// (/proc/self/exe; GetModuleFileNameW); empty when the system does not tell.
std::filesystem::path ExecutablePath();

}  // namespace tableclip
