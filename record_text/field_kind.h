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
  kMemo,      // 8-bit text, transliterated
  kFmtMemo,   // 8-bit text, transliterated
  kBlob,      // bytes taken as 8-bit text, not transliterated
  kGraphic,   // as blob
  kWideMemo,  // stored text as is
  kBytes,     // raw bytes, two to a UTF-16 code unit
  kVarBytes,  // as bytes
};

// Whether fields of `kind` hold integers, whose text is their digits. Every kind is
// listed, so a new one must be decided here.
constexpr bool IsInteger(FieldKind kind) {
  switch (kind) {
    case FieldKind::kSmallInt:
    case FieldKind::kWord:
    case FieldKind::kInteger:
    case FieldKind::kAutoInc:
    case FieldKind::kLongWord:
    case FieldKind::kLargeInt:
      return true;
    case FieldKind::kFloat:
    case FieldKind::kCurrency:
    case FieldKind::kSingle:
    case FieldKind::kExtended:
    case FieldKind::kBcd:
    case FieldKind::kFmtBcd:
    case FieldKind::kString:
    case FieldKind::kWideString:
    case FieldKind::kBoolean:
    case FieldKind::kDate:
    case FieldKind::kTime:
    case FieldKind::kDateTime:
    case FieldKind::kMemo:
    case FieldKind::kFmtMemo:
    case FieldKind::kBlob:
    case FieldKind::kGraphic:
    case FieldKind::kWideMemo:
    case FieldKind::kBytes:
    case FieldKind::kVarBytes:
      return false;
  }
  return false;
}

// Whether fields of `kind` hold numbers (integers, floats, currency, decimals), which a
// grid lines up on the right.
constexpr bool IsNumeric(FieldKind kind) {
  if (IsInteger(kind)) return true;
  switch (kind) {
    case FieldKind::kFloat:
    case FieldKind::kCurrency:
    case FieldKind::kSingle:
    case FieldKind::kExtended:
    case FieldKind::kBcd:
    case FieldKind::kFmtBcd:
      return true;
    default:
      return false;
  }
}

}  // namespace tableclip
