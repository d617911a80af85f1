#include "platform/postgresql/server_types.h"

#include <charconv>

namespace tableclip {
namespace {

// Type identifiers of the built-in types, fixed by the server's catalog.
enum : Oid {
  kBoolOid = 16,
  kByteaOid = 17,
  kNameOid = 19,
  kInt8Oid = 20,
  kInt2Oid = 21,
  kInt4Oid = 23,
  kTextOid = 25,
  kFloat4Oid = 700,
  kFloat8Oid = 701,
  kMoneyOid = 790,
  kBpcharOid = 1042,
  kVarcharOid = 1043,
  kDateOid = 1082,
  kTimeOid = 1083,
  kTimestampOid = 1114,
  kTimestamptzOid = 1184,
  kNumericOid = 1700,
};

// numeric's modifier is ((precision << 16) | scale) + 4; the scale is 11 bits, signed.
FieldKind NumericKind(int type_modifier) {
  if (type_modifier < 4) return FieldKind::kFmtBcd;
  const int precision = ((type_modifier - 4) >> 16) & 0xFFFF;
  int scale = (type_modifier - 4) & 0x7FF;
  if (scale & 0x400) scale -= 0x800;
  return precision <= 18 && scale >= 0 && scale <= 4 ? FieldKind::kBcd : FieldKind::kFmtBcd;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea's hex form "\x4142" as the bytes "AB"; false when it is not that form.
bool DecodeHex(std::string_view text, std::string& bytes) {
  if (!text.starts_with("\\x") || text.size() % 2 != 0) return false;
  bytes.resize((text.size() - 2) / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const int high = HexDigit(text[2 + 2 * i]), low = HexDigit(text[3 + 2 * i]);
    if (high < 0 || low < 0) return false;
    bytes[i] = static_cast<char>(high << 4 | low);
  }
  return true;
}

// from_chars, unlike strtod, ignores the process's locale; it knows Infinity and NaN.
bool ReadReal(std::string_view text, double& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Money in the C locale: "$1,234.56", "-$0.50".
bool ReadMoney(std::string_view text, std::string& scratch, double& value) {
  scratch.clear();
  for (const char c : text) {
    if (c == '$' || c == ',') continue;
    if ((c < '0' || c > '9') && c != '-' && c != '.') return false;
    scratch += c;
  }
  return ReadReal(scratch, value);
}

// The time-zone offset at the end of a timestamptz ("+09", "-03:30", "+05:53:28") cut
// off; other texts ("infinity") as they are.
std::string_view WithoutOffset(std::string_view text) {
  const std::size_t sign = text.find_last_of("+-");
  // The offset follows the time: "YYYY-MM-DD HH:MM:SS[.f]" is at least 19 characters.
  if (sign == std::string_view::npos || sign < 19 || text[10] != ' ') return text;
  for (std::size_t i = sign + 1; i < text.size(); ++i) {
    if ((text[i] < '0' || text[i] > '9') && text[i] != ':') return text;
  }
  return text.substr(0, sign);
}

}  // namespace

ServerColumn ColumnFromServerType(Oid type, int type_modifier) {
  switch (type) {
    case kInt2Oid:
      return {FieldKind::kSmallInt, ServerForm::kInteger};
    case kInt4Oid:
      return {FieldKind::kInteger, ServerForm::kInteger};
    case kInt8Oid:
      return {FieldKind::kLargeInt, ServerForm::kInteger};
    case kNumericOid:
      return {NumericKind(type_modifier), ServerForm::kText};
    case kFloat4Oid:
      return {FieldKind::kSingle, ServerForm::kReal};
    case kFloat8Oid:
      return {FieldKind::kFloat, ServerForm::kReal};
    case kMoneyOid:
      return {FieldKind::kCurrency, ServerForm::kMoney};
    case kBoolOid:
      return {FieldKind::kBoolean, ServerForm::kBoolean};
    case kDateOid:
      return {FieldKind::kDate, ServerForm::kText};
    case kTimeOid:
      return {FieldKind::kTime, ServerForm::kText};
    case kTimestampOid:
      return {FieldKind::kDateTime, ServerForm::kText};
    case kTimestamptzOid:
      return {FieldKind::kDateTime, ServerForm::kZonedTimestamp};
    case kVarcharOid:
    case kNameOid:
      return {FieldKind::kString, ServerForm::kText};
    case kBpcharOid:
      return {FieldKind::kString, ServerForm::kPaddedText};
    case kTextOid:
      return {FieldKind::kMemo, ServerForm::kText};
    case kByteaOid:
      return {FieldKind::kBlob, ServerForm::kBytes};
    default:
      return {FieldKind::kWideMemo, ServerForm::kText};
  }
}

StoredValue ReadServerValue(ServerForm form, std::string_view text, std::string& scratch) {
  switch (form) {
    case ServerForm::kInteger: {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      if (error == std::errc() && end == text.data() + text.size()) {
        return StoredValue::Integer(value);
      }
      break;
    }
    case ServerForm::kReal: {
      double value = 0;
      if (ReadReal(text, value)) return StoredValue::Real(value);
      break;
    }
    case ServerForm::kMoney: {
      double value = 0;
      if (ReadMoney(text, scratch, value)) return StoredValue::Real(value);
      break;
    }
    case ServerForm::kBoolean:
      if (text == "t") return StoredValue::Integer(1);
      if (text == "f") return StoredValue::Integer(0);
      break;
    case ServerForm::kBytes:
      if (DecodeHex(text, scratch)) return StoredValue::Blob(scratch);
      break;
    case ServerForm::kZonedTimestamp:
      return StoredValue::Text(WithoutOffset(text));
    case ServerForm::kPaddedText:
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      return StoredValue::Text(text);
    case ServerForm::kText:
      break;
  }
  return StoredValue::Text(text);
}

}  // namespace tableclip
