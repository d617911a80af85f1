/*
 * Turns type text or a storage class into a FieldKind. For a declared type, LeadingWords cuts out
 * up to two upper-case words; UNSIGNED, DECIMAL and NUMERIC are settled first because they need
 * more than the first word, and the rest are looked up in kFirstWords. KindFromStorage is a
 * separate path that looks at no type text. Both end in a wide memo when nothing more exact
 * applies.
 */
#include "platform/sqlite/field_kinds.h"

#include <array>
#include <string>

#include "record_text/ascii.h"

namespace tableclip {
namespace {

// Bytes outside ASCII count as separators here, so a type name written only in such bytes yields
// no word at all.
bool IsWordChar(char c) { return IsAsciiAlnum(c) || c == '_'; }

// The words of `text` in upper case, up to the first parenthesis.
std::array<std::string, 2> LeadingWords(std::string_view text) {
  // A word that is not found stays empty: "VARCHAR(30)" gives "VARCHAR" and "", and "double
  // precision" gives "DOUBLE" and "PRECISION".
  std::array<std::string, 2> words;
  std::size_t i = 0;
  for (std::string& word : words) {
    while (i < text.size() && !IsWordChar(text[i]) && text[i] != '(') ++i;
    // Stopping at the parenthesis keeps the digits of "INT(11)" from being taken for a second
    // word.
    if (i >= text.size() || text[i] == '(') break;
    while (i < text.size() && IsWordChar(text[i])) {
      word += AsciiToUpper(text[i++]);
    }
  }
  return words;
}

// Reads "(p)" or "(p, s)"; false when the type has no such part.
bool PrecisionAndScale(std::string_view text, int& precision, int& scale) {
  // On a false return the two outputs may already have been written, so they count only when the
  // result is true.
  const std::size_t open = text.find('(');
  if (open == std::string_view::npos) return false;
  auto number = [&](std::size_t& i, int& value) {
    while (i < text.size() && text[i] == ' ') ++i;
    const std::size_t start = i;
    value = 0;
    // The bound keeps the value at 9999 or less, so it cannot overflow. Digits beyond it stay
    // unread and fail the check for the closing parenthesis: "(12345)" stops at 1234 with the 5
    // left over.
    while (i < text.size() && IsAsciiDigit(text[i]) && value < 1000) {
      value = value * 10 + (text[i++] - '0');
    }
    while (i < text.size() && text[i] == ' ') ++i;
    // True only when a digit was read, since start lies after the leading blanks; "( )" and "(-2)"
    // both fail.
    return i > start;
  };
  std::size_t i = open + 1;
  scale = 0;
  if (!number(i, precision)) return false;
  if (i < text.size() && text[i] == ',') {
    ++i;
    if (!number(i, scale)) return false;
  }
  return i < text.size() && text[i] == ')';
}

struct KindByWord {
  std::string_view word;
  FieldKind kind;
};

// The words must be in upper case, as LeadingWords gives them, and are compared whole. No word
// appears twice, so the order of the entries does not matter.
constexpr KindByWord kFirstWords[] = {
    {"CHAR", FieldKind::kString},         {"VARCHAR", FieldKind::kString},
    {"CHARACTER", FieldKind::kString},    {"NCHAR", FieldKind::kWideString},
    {"NVARCHAR", FieldKind::kWideString}, {"SMALLINT", FieldKind::kSmallInt},
    {"INT2", FieldKind::kSmallInt},       {"TINYINT", FieldKind::kSmallInt},
    {"WORD", FieldKind::kWord},           {"INT", FieldKind::kInteger},
    {"INTEGER", FieldKind::kInteger},     {"INT4", FieldKind::kInteger},
    {"MEDIUMINT", FieldKind::kInteger},   {"AUTOINC", FieldKind::kAutoInc},
    {"LONGWORD", FieldKind::kLongWord},   {"BIGINT", FieldKind::kLargeInt},
    {"INT8", FieldKind::kLargeInt},       {"LARGEINT", FieldKind::kLargeInt},
    {"REAL", FieldKind::kFloat},          {"FLOAT", FieldKind::kFloat},
    {"DOUBLE", FieldKind::kFloat},        {"SINGLE", FieldKind::kSingle},
    {"EXTENDED", FieldKind::kExtended},   {"MONEY", FieldKind::kCurrency},
    {"CURRENCY", FieldKind::kCurrency},   {"BOOLEAN", FieldKind::kBoolean},
    {"BOOL", FieldKind::kBoolean},        {"BIT", FieldKind::kBoolean},
    {"LOGICAL", FieldKind::kBoolean},     {"DATE", FieldKind::kDate},
    {"TIME", FieldKind::kTime},           {"DATETIME", FieldKind::kDateTime},
    {"TIMESTAMP", FieldKind::kDateTime},  {"TEXT", FieldKind::kMemo},
    {"CLOB", FieldKind::kMemo},           {"MEMO", FieldKind::kMemo},
    {"FMTMEMO", FieldKind::kFmtMemo},     {"NTEXT", FieldKind::kWideMemo},
    {"NCLOB", FieldKind::kWideMemo},      {"WIDEMEMO", FieldKind::kWideMemo},
    {"BLOB", FieldKind::kBlob},           {"GRAPHIC", FieldKind::kGraphic},
    {"IMAGE", FieldKind::kGraphic},       {"BINARY", FieldKind::kBytes},
    {"VARBINARY", FieldKind::kVarBytes},
};

}  // namespace

FieldKind KindFromDeclaredType(std::string_view declared_type, bool autoincrement) {
  const std::array<std::string, 2> words = LeadingWords(declared_type);
  const std::string& first = words[0];
  // Without a first word, a blank type is told apart from one such as "(10)", which has text but
  // names nothing and gives a wide memo.
  if (first.empty())
    return declared_type.find_first_not_of(" \t\r\n") == std::string_view::npos
               ? FieldKind::kBlob
               : FieldKind::kWideMemo;
  // Only a leading UNSIGNED is seen: "UNSIGNED BIGINT" gives a wide memo, and "INT UNSIGNED" is
  // found in the table as a plain integer.
  if (first == "UNSIGNED") {
    if (words[1] == "SMALLINT") return FieldKind::kWord;
    if (words[1] == "INT" || words[1] == "INTEGER") return FieldKind::kLongWord;
    return FieldKind::kWideMemo;
  }
  if (first == "DECIMAL" || first == "NUMERIC") {
    int precision = 0, scale = 0;
    // "DECIMAL(18,4)" still fits a BCD and "DECIMAL(18,5)" does not. A bare "DECIMAL" states no
    // limits, so it takes the formatted BCD too; "DECIMAL(10)" has scale 0 and fits.
    if (PrecisionAndScale(declared_type, precision, scale) && precision <= 18 && scale <= 4) {
      return FieldKind::kBcd;
    }
    return FieldKind::kFmtBcd;
  }
  for (const KindByWord& entry : kFirstWords) {
    if (first == entry.word) {
      // Applies to the words that map to kInteger, such as INT and INTEGER; a BIGINT stays a large
      // integer whatever the flag says.
      if (entry.kind == FieldKind::kInteger && autoincrement) return FieldKind::kAutoInc;
      return entry.kind;
    }
  }
  return FieldKind::kWideMemo;
}

FieldKind KindFromStorage(StoredValue::Storage storage) {
  switch (storage) {
    case StoredValue::Storage::kInteger:
      return FieldKind::kLargeInt;
    case StoredValue::Storage::kReal:
      return FieldKind::kFloat;
    case StoredValue::Storage::kBlob:
      return FieldKind::kBlob;
    // Text and NULL leave the switch and share the final return.
    case StoredValue::Storage::kText:
    case StoredValue::Storage::kNull:
      break;
  }
  return FieldKind::kWideMemo;
}

}  // namespace tableclip
