/*
 * Turns PostgreSQL column types and field values into the program's own field kinds and stored
 * values. ColumnFromServerType picks a kind and up to two wire forms for a column, UncheckedForm
 * may swap a text form for its lenient twin, and ReadServerValue then reads each value by the form
 * it is handed. Numbers are parsed or assembled from network-order bytes, while binary dates and
 * times are written out as ISO text. A text that does not fit its form falls through to the end of
 * ReadServerValue and is kept as text. Rewritten bytes live in the caller's scratch string, so a
 * value has to be used before the next one is read into the same string.
 */
#include "platform/postgresql/server_types.h"

#include <charconv>
#include <cstdint>
#include <cstring>

#include "record_text/utf.h"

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
  // A numeric declared without precision has modifier -1. For numeric(10,2) the modifier is
  // 655366: less 4, the high half gives 10 and the low 11 bits give 2, so the kind is kBcd.
  if (type_modifier < 4) return FieldKind::kFmtBcd;
  const int precision = ((type_modifier - 4) >> 16) & 0xFFFF;
  int scale = (type_modifier - 4) & 0x7FF;
  // Bit 10 is the sign of the 11-bit scale: numeric(5,-2) stores 2046, which becomes -2 here and
  // so fails the scale >= 0 test below.
  if (scale & 0x400) scale -= 0x800;
  return precision <= 18 && scale >= 0 && scale <= 4 ? FieldKind::kBcd : FieldKind::kFmtBcd;
}

// Gives -1 for a character that is no hex digit; DecodeHex tests for it before it shifts.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// bytea's hex form "\x4142" as the bytes "AB"; false when it is not that form.
bool DecodeHex(std::string_view text, std::string& bytes) {
  // The prefix is two characters itself, so an odd length means half a byte. "\x" alone passes and
  // gives empty bytes. After a failure further down, bytes may be partly filled, which does no
  // harm as ReadServerValue then returns the text instead.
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
  // from_chars stops at the first character it cannot use, so end must be checked too: "1.5x"
  // would otherwise read as 1.5.
  return error == std::errc() && end == text.data() + text.size() && !text.empty();
}

// Money in the C locale: "$1,234.56", "-$0.50".
bool ReadMoney(std::string_view text, std::string& scratch, double& value) {
  scratch.clear();
  for (const char c : text) {
    // Dropping the sign and the separators turns "-$1,234.56" into "-1234.56". Any other
    // character, such as another currency's symbol, fails the read and the amount stays text.
    if (c == '$' || c == ',') continue;
    if ((c < '0' || c > '9') && c != '-' && c != '.') return false;
    scratch += c;
  }
  return ReadReal(scratch, value);
}

// The time-zone offset at the end of a timestamptz ("+09", "-03:30", "+05:53:28") cut
// off; other texts ("infinity") as they are.
std::string_view WithoutOffset(std::string_view text) {
  // The last sign is looked for because the date has hyphens of its own. In "2026-12-21
  // 07:05:09+09" it is at index 19; in a bare date it is at 7, which is too early for an offset.
  // The bound of 19 also keeps text[10] within the text.
  const std::size_t sign = text.find_last_of("+-");
  // The offset follows the time: "YYYY-MM-DD HH:MM:SS[.f]" is at least 19 characters.
  if (sign == std::string_view::npos || sign < 19 || text[10] != ' ') return text;
  for (std::size_t i = sign + 1; i < text.size(); ++i) {
    if ((text[i] < '0' || text[i] > '9') && text[i] != ':') return text;
  }
  return text.substr(0, sign);
}

// A big-endian integer of `size` bytes, sign-extended.
std::int64_t BigEndian(std::string_view bytes) {
  if (bytes.empty() || bytes.size() > 8) return 0;
  std::uint64_t value = 0;
  for (const char c : bytes) value = value << 8 | static_cast<unsigned char>(c);
  const unsigned bits = 8 * static_cast<unsigned>(bytes.size());
  // Bytes FF FE give 0xFFFE; bit 15 is set, so the bits above are filled and the result is -2.
  // Eight bytes need no filling, and shifting by 64 would be undefined.
  if (bits < 64 && (value >> (bits - 1)) & 1) value |= ~std::uint64_t{0} << bits;
  return static_cast<std::int64_t>(value);
}

// Pads with zeros up to width but does not cut: year 12026 at width 4 keeps its five digits. The
// number must not be negative, so callers pass the sign on in some other way.
void AppendDigits(std::int64_t number, int width, std::string& out) {
  // Months, days, hours, minutes and seconds: the common case, without the loop.
  if (width == 2 && number < 100) {
    const char pair[2] = {static_cast<char>('0' + number / 10),
                          static_cast<char>('0' + number % 10)};
    out.append(pair, 2);
    return;
  }
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number > 0);
  for (int i = n; i < width; ++i) out += '0';
  while (n > 0) out += digits[--n];
}

// Days from 2000-01-01 as the server writes the date: "2026-12-21", "0044-03-15 BC".
// Returns whether the year is before the common era, for the caller to write " BC" after
// whatever follows the date.
bool AppendDate(std::int64_t days, std::string& out) {
  // The civil date of a day count (proleptic Gregorian), from 0000-03-01 based eras.
  const std::int64_t z = days + 730425;  // days from 0000-03-01 to 2000-01-01
  // An era is 400 years, 146097 days. Integer division rounds toward zero, so negative counts are
  // shifted first to round down, which keeps doe within 0 to 146096. For 2026-12-21, days is 9851,
  // z is 740276, era is 5 and doe is 9791.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Takes out the leap days passed so far, so that dividing by 365 gives whole years: 9791 gives
  // 26, and doy below becomes 295.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years start in March here, which puts the leap day last. Five months from March take 153 days,
  // hence the ratio: doy 295 gives mp 9 and day 21, and mp 9 is December.
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February end a March-based year but belong to the next calendar year.
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const bool before_common_era = year <= 0;
  // There is no year 0 in the written form: 0 is 1 BC, and -43 is 44 BC.
  AppendDigits(before_common_era ? 1 - year : year, 4, out);
  out += '-';
  AppendDigits(month, 2, out);
  out += '-';
  AppendDigits(day, 2, out);
  return before_common_era;
}

// Microseconds of a day as "07:05:09", "07:05:09.25" (the fraction without trailing
// zeros), as the server writes a time.
void AppendTime(std::int64_t micros, std::string& out) {
  // The hours are not reduced modulo 24, so the server's end-of-day time comes out as "24:00:00".
  AppendDigits(micros / 3600000000, 2, out);
  out += ':';
  AppendDigits(micros / 60000000 % 60, 2, out);
  out += ':';
  AppendDigits(micros / 1000000 % 60, 2, out);
  std::int64_t fraction = micros % 1000000;
  // Without this return the loop below would not end, as zero stays divisible by ten.
  if (fraction == 0) return;
  int width = 6;
  // Each zero dropped narrows the width, which keeps the leading ones: 250000 becomes "25", and
  // 50000 becomes 5 at width 2, written "05".
  while (fraction % 10 == 0) {
    fraction /= 10;
    --width;
  }
  out += '.';
  AppendDigits(fraction, width, out);
}

constexpr std::int64_t kMicrosPerDay = 86400000000;

StoredValue BinaryDate(std::string_view bytes, std::string& scratch) {
  const std::int64_t days = BigEndian(bytes);
  scratch.clear();
  // The two extremes of the 32-bit range stand for the infinities and must be caught before the
  // calendar arithmetic.
  if (days == INT32_MAX) return StoredValue::Text("infinity");
  if (days == INT32_MIN) return StoredValue::Text("-infinity");
  if (AppendDate(days, scratch)) scratch += " BC";
  return StoredValue::Text(scratch);
}

StoredValue BinaryTimestamp(std::string_view bytes, std::string& scratch) {
  const std::int64_t micros = BigEndian(bytes);
  scratch.clear();
  if (micros == INT64_MAX) return StoredValue::Text("infinity");
  if (micros == INT64_MIN) return StoredValue::Text("-infinity");
  std::int64_t days = micros / kMicrosPerDay;
  std::int64_t time = micros % kMicrosPerDay;
  // Division rounds toward zero, so a moment before 2000 can leave a negative time. For -1 it
  // borrows a day: "1999-12-31 23:59:59.999999".
  if (time < 0) {
    time += kMicrosPerDay;
    --days;
  }
  const bool before_common_era = AppendDate(days, scratch);
  scratch += ' ';
  AppendTime(time, scratch);
  // The era mark follows the time, which is why AppendDate reports it and does not write it.
  if (before_common_era) scratch += " BC";
  return StoredValue::Text(scratch);
}

}  // namespace

// The modifier matters to numeric alone. A new type given a binary form here needs a matching case
// in ReadServerValue.
ServerColumn ColumnFromServerType(Oid type, int type_modifier) {
  const auto text_only = [](FieldKind kind, ServerForm form) {
    return ServerColumn{kind, form, ServerForm::kText, false};
  };
  const auto both = [](FieldKind kind, ServerForm form, ServerForm binary) {
    return ServerColumn{kind, form, binary, true};
  };
  switch (type) {
    case kInt2Oid:
      return both(FieldKind::kSmallInt, ServerForm::kInteger, ServerForm::kBinaryInt2);
    case kInt4Oid:
      return both(FieldKind::kInteger, ServerForm::kInteger, ServerForm::kBinaryInt4);
    case kInt8Oid:
      return both(FieldKind::kLargeInt, ServerForm::kInteger, ServerForm::kBinaryInt8);
    case kNumericOid:
      return text_only(NumericKind(type_modifier), ServerForm::kText);
    case kFloat4Oid:
      return both(FieldKind::kSingle, ServerForm::kReal, ServerForm::kBinaryFloat4);
    case kFloat8Oid:
      return both(FieldKind::kFloat, ServerForm::kReal, ServerForm::kBinaryFloat8);
    case kMoneyOid:
      return text_only(FieldKind::kCurrency, ServerForm::kMoney);
    case kBoolOid:
      return both(FieldKind::kBoolean, ServerForm::kBoolean, ServerForm::kBinaryBoolean);
    case kDateOid:
      return both(FieldKind::kDate, ServerForm::kText, ServerForm::kBinaryDate);
    case kTimeOid:
      return both(FieldKind::kTime, ServerForm::kText, ServerForm::kBinaryTime);
    case kTimestampOid:
      return both(FieldKind::kDateTime, ServerForm::kText, ServerForm::kBinaryTimestamp);
    case kTimestamptzOid:
      // The text is already in the session's time zone; the binary form counts from a UTC epoch
      // and would need the zone's rules.
      return text_only(FieldKind::kDateTime, ServerForm::kZonedTimestamp);
    case kVarcharOid:
    case kNameOid:
      // Their binary form is their text.
      return both(FieldKind::kString, ServerForm::kText, ServerForm::kText);
    case kBpcharOid:
      return both(FieldKind::kString, ServerForm::kPaddedText, ServerForm::kPaddedText);
    case kTextOid:
      return both(FieldKind::kMemo, ServerForm::kText, ServerForm::kText);
    case kByteaOid:
      return both(FieldKind::kBlob, ServerForm::kBytes, ServerForm::kBinaryBytes);
    default:
      return text_only(FieldKind::kWideMemo, ServerForm::kText);
  }
}

// Fits either format's form, since the string types use the text forms in binary too. Applying it
// twice changes nothing.
ServerForm UncheckedForm(ServerForm form) {
  switch (form) {
    case ServerForm::kText:
      return ServerForm::kUncheckedText;
    case ServerForm::kPaddedText:
      return ServerForm::kUncheckedPaddedText;
    default:
      return form;
  }
}

StoredValue ReadServerValue(ServerForm form, std::string_view text, std::string& scratch) {
  switch (form) {
    case ServerForm::kInteger: {
      std::int64_t value = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
      // An integer outside 64 bits sets error and is kept as text.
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
    case ServerForm::kUncheckedPaddedText:
      while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
      [[fallthrough]];
    case ServerForm::kUncheckedText:
      scratch.clear();
      AppendValidUtf8(text, scratch);
      return StoredValue::Text(scratch);
    case ServerForm::kBinaryInt2:
    case ServerForm::kBinaryInt4:
    case ServerForm::kBinaryInt8:
      return StoredValue::Integer(BigEndian(text));
    case ServerForm::kBinaryFloat4: {
      // The cast drops BigEndian's sign extension and leaves the 32 bits as sent; memcpy then
      // reads them as a float. C0 00 00 00 gives -2.0.
      const auto bits = static_cast<std::uint32_t>(BigEndian(text));
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return StoredValue::Real(value);
    }
    case ServerForm::kBinaryFloat8: {
      const auto bits = static_cast<std::uint64_t>(BigEndian(text));
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return StoredValue::Real(value);
    }
    case ServerForm::kBinaryBoolean:
      return StoredValue::Integer(!text.empty() && text[0] != 0);
    case ServerForm::kBinaryDate:
      return BinaryDate(text, scratch);
    case ServerForm::kBinaryTime:
      scratch.clear();
      AppendTime(BigEndian(text), scratch);
      return StoredValue::Text(scratch);
    case ServerForm::kBinaryTimestamp:
      return BinaryTimestamp(text, scratch);
    case ServerForm::kBinaryBytes:
      return StoredValue::Blob(text);
  }
  // Reached by kText and by each text form whose parse failed, with the server's text unchanged.
  return StoredValue::Text(text);
}

}  // namespace tableclip
