#include "platform/sqlite/sqlite_text.h"

#include <sqlite3.h>

namespace tableclip {

void AppendSqliteRealText(double value, std::string& out) {
  // The conversion SQLite applies when a real becomes text.
  char buffer[64];
  sqlite3_snprintf(sizeof buffer, buffer, "%!.15g", value);
  out += buffer;
}

}  // namespace tableclip
