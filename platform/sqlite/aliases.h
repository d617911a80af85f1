#pragma once

// Database aliases: names of directories of table files, configured in an INI file
// ($XDG_CONFIG_HOME/tableclip/aliases.ini, default ~/.config/tableclip/aliases.ini):
//
//   [DBDEMOS]
//   path = /home/me/data
//
// Section names are matched without regard to case. When the file does not define
// DBDEMOS, the built-in DBDEMOS names the sample directory installed with the program,
// found from the executable's directory (bin/../share/tableclip/sample; the build tree has
// the same layout).

#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

struct AliasSettings {
  std::filesystem::path config_file;      // may not exist
  std::filesystem::path builtin_dbdemos;  // the sample directory

  static AliasSettings FromEnvironment();
};

// The directory `alias` names. Throws EDatabaseError naming the alias when it is
// unknown, and naming the directory when it does not exist.
std::filesystem::path ResolveAlias(std::u16string_view alias, const AliasSettings& settings);

}  // namespace tableclip
