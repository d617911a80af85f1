#pragma once

// Where aliases live on Windows: %APPDATA%\tableclip\aliases.ini (the same format as
// elsewhere, a relative `path` taken from the file's folder), and the built-in DBDEMOS is
// the sample folder installed beside the program (<folder of tableclip.exe>\sample).
// AliasSettings::FromEnvironment() is WindowsAliasSettings(RoamingAppData(),
// ExecutablePath()) in a Windows build.

#include <filesystem>

#include "platform/query/aliases.h"

namespace tableclip {

// The settings for roaming application data folder `app_data` and executable
// `executable`; an empty one leaves its part empty (no alias file, no built-in DBDEMOS).
AliasSettings WindowsAliasSettings(const std::filesystem::path& app_data,
                                   const std::filesystem::path& executable);

}  // namespace tableclip
