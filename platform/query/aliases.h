#pragma once

// Database aliases: names of directories of table files, configured in an INI file
// ($XDG_CONFIG_HOME/tableclip/aliases.ini, default ~/.config/tableclip/aliases.ini; on
// Windows %APPDATA%\tableclip\aliases.ini):
//
//   [DBDEMOS]
//   path = /home/me/data
//
// or a database on a PostgreSQL server, named by a libpq connection string:
//
//   [DBDEMOS]
//   driver = postgresql
//   connection = host=/run/postgresql dbname=shop user=clerk
//
// or a data source of the system's ODBC driver manager, named by an ODBC connection
// string (a DSN, or a driver and its settings):
//
//   [SHOP]
//   driver = odbc
//   connection = DSN=shop
//
// `driver` is sqlite (the default), postgresql or odbc, in any case, and picks the engine
// that runs a query on the alias (engine_factory.h). Section names are matched
// without regard to case. When the file does not define DBDEMOS, the built-in DBDEMOS names the
// sample directory installed with the program, found from the executable's directory
// (bin/../share/tableclip/sample; on Windows <folder of tableclip.exe>\sample; the build
// tree has the same layout); when the file exists all the same, the target says so
// (AliasTarget::stand_in_note).

#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

class TextSettings;

struct AliasSettings {
  std::filesystem::path config_file;      // may not exist
  std::filesystem::path builtin_dbdemos;  // the sample directory

  // The settings for the folder of the user's settings `settings_folder` and the
  // executable `executable`; an empty one leaves its part empty (no alias file, no
  // built-in DBDEMOS).
  static AliasSettings ForFolders(const std::filesystem::path& settings_folder,
                                  const std::filesystem::path& executable);
  // ForFolders(UserSettingsFolder(), ExecutablePath()) (platform/os/user_folders.h).
  static AliasSettings FromEnvironment();
};

// What an alias names: a directory of SQLite table files, or a database on a server.
struct AliasTarget {
  enum class Driver { kSqlite, kPostgresql, kOdbc };
  Driver driver = Driver::kSqlite;
  std::filesystem::path directory;  // kSqlite: made absolute, `.` and `..` resolved by name
  std::string connection;           // kPostgresql: the libpq connection string; kOdbc: the ODBC one
  // Set when the built-in DBDEMOS stands in for an alias file that exists but defines no
  // DBDEMOS (a misspelt section, say): that file and the sections it has, for the user.
  std::u16string stand_in_note;
};

// What `alias` names. Throws EDatabaseError naming the alias when it is unknown, when
// its driver is none of sqlite, postgresql and odbc (naming the value too), when a server
// alias has no connection, and naming the directory when a sqlite alias's does not
// exist.
AliasTarget ResolveAliasTarget(std::u16string_view alias, const AliasSettings& settings);

// The text of alias file `file` from its bytes `bytes`, in UTF-8: UTF-8 with or without
// a byte-order mark, UTF-16 LE or BE with one, or else `text_settings`' code page (the
// system's: Windows' ANSI code page, the locale's codeset). Throws EDatabaseError naming
// the file and the line when a line is longer than 64 KiB or reads in none of them.
std::string AliasFileText(std::string_view bytes, const std::filesystem::path& file,
                          const TextSettings& text_settings);

// The directory of a sqlite alias: ResolveAliasTarget's, and an EDatabaseError naming
// the alias when it names a server.
std::filesystem::path ResolveAlias(std::u16string_view alias, const AliasSettings& settings);

}  // namespace tableclip
