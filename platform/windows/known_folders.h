#pragma once

// Where Windows keeps what the program needs to find: the user's roaming application
// data folder and the executable itself.

#include <filesystem>

namespace tableclip {

// %APPDATA% when it is set (a test or a portable set-up may point it elsewhere), else the
// known folder RoamingAppData ("C:\Users\me\AppData\Roaming"); empty when neither is to
// be had.
std::filesystem::path RoamingAppData();

// The full path of the running executable (GetModuleFileNameW), whatever the name it was
// started under; empty when Windows does not tell.
std::filesystem::path ExecutablePath();

}  // namespace tableclip
