#pragma once

// The plain text of one field value, kind by kind. NULL gives empty text whatever the
// kind. A stored value that cannot be read as its field's kind (text "abc" in an integer
// field, a malformed date) gives the text the database holds for it, unchanged: never a
// silent 0 or an empty text. For integer and real storage that is the database's own
// text form (SQLite's: 42, 1.5, 100.0, 1.0e+20), a real's rendered by the database
// itself (StoredValue::real_text).
//
//   integers          decimal digits, leading '-', no grouping (INT64 extremes exact)
//   float, currency,  general form, at most 15 significant digits, locale separator;
//   single, extended  fixed for 0.0001 <= |x| < 1E15, else 1E20 / 1.5E-5; zero is 0
//   BCD               as a currency value: at most four decimals, trailing zeros dropped
//   formatted BCD     the full decimal text
//                     (a real read as either: its 15 significant digits, never more)
//   boolean           True / False (stored 0/1 or true/false)
//   date, time        short date / long time of the locale (TextSettings)
//   date-time         short date, then " " and long time when h, m or s is not zero
//   string, memo,     8-bit text: transliterated (string, memo, formatted memo) or not
//   blob, graphic     (blob, graphic), widened through the system code page
//   wide string/memo  the stored text
//   bytes             two bytes to a code unit, first byte low; an odd last byte dropped

#include <string>

#include "record_text/field_kind.h"
#include "record_text/stored_value.h"
#include "record_text/text_settings.h"

namespace tableclip {

// Appends the text of `value` read as a field of `kind` to `out`, in UTF-8.
void AppendFieldText(FieldKind kind, const StoredValue& value, const TextSettings& settings,
                     std::string& out);

}  // namespace tableclip
