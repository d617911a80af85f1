#pragma once

namespace tableclip {

// The kind of a field fixes the rule that turns its stored value into text.
enum class FieldKind {
  kString,      // 8-bit characters (fixed or variable length), transliterated
  kWideString,  // wide characters, stored text as is
  kSmallInt,    // 16-bit signed
  kWord,        // 16-bit unsigned
  kInteger,     // 32-bit signed
  kAutoInc,     // 32-bit signed, assigned by the database
  kLongWord,    // 32-bit unsigned
  kLargeInt,    // 64-bit signed
  kFloat,       // double
  kCurrency,    // four fixed decimals
  kSingle,      // float
  kExtended,    // long double, held as a double here
  kBcd,         // decimal that fits a currency value
  kFmtBcd,      // decimal of any size
  kBoolean,
  kDate,
  kTime,
  kDateTime,
  kMemo,        // 8-bit text, transliterated
  kFmtMemo,     // 8-bit text, transliterated
  kBlob,        // bytes taken as 8-bit text, not transliterated
  kGraphic,     // as blob
  kWideMemo,    // stored text as is
  kBytes,       // raw bytes, two to a UTF-16 code unit
  kVarBytes,    // as bytes
};

}  // namespace tableclip
