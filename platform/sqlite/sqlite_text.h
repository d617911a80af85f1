#pragma once

// Values as SQLite itself writes them as text.

#include <string>

namespace tableclip {

// Appends SQLite's own text of real `value`, the text CAST(value AS TEXT) gives: made by
// SQLite's printf, so it follows the installed SQLite ("1.5", "100.0", "1.0e+20",
// "Inf"). A StoredValue::RealText.
void AppendSqliteRealText(double value, std::string& out);

}  // namespace tableclip
