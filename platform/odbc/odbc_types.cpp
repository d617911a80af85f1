/*
 * Turns what an ODBC driver reports of a result column into a field kind, a C type to fetch it as
 * and a buffer size, and later turns the fetched bytes into a stored value. The two halves meet in
 * the form: ColumnFromOdbcType picks it with the C type, and ReadOdbcValue reads the buffer by it
 * alone, so a change to one must be matched in the other. Decimals, dates, times and text become
 * text built in the caller's scratch string.
 */
#include "platform/odbc/odbc_types.h"

#include <charconv>
#include <cstring>

#include "record_text/utf.h"

namespace tableclip {
namespace {

// A DECIMAL(18,4) is still kBcd; a DECIMAL(19,4), a DECIMAL(10,5) and one of unknown size (0) are
// kFmtBcd.
FieldKind DecimalKind(const OdbcColumnType& type) {
  return type.size > 0 && type.size <= 18 && type.scale >= 0 && type.scale <= 4
             ? FieldKind::kBcd
             : FieldKind::kFmtBcd;
}

OdbcColumn Fixed(FieldKind kind, OdbcForm form, SQLSMALLINT c_type, SQLLEN bytes) {
  return {kind, form, false, c_type, bytes};
}

// A text column: bound when its size is known and small, else read by SQLGetData. The
// buffer holds each character as two UTF-16 units (a character beyond the BMP), and the
// terminating one.
OdbcColumn TextColumn(FieldKind kind, const OdbcColumnType& type, bool long_type,
                      OdbcTextFetch texts) {
  // A size of 0 stands for an unknown one. A long column gets a buffer size of 0, so the sizes
  // below are worked out only for sizes within the limit.
  const bool long_data = long_type || type.size == 0 || type.size > kMaxBoundCharacters;
  if (texts == OdbcTextFetch::kUtf8) {
    // Up to four bytes a character, and the end.
    return {kind, OdbcForm::kUtf8Text, long_data, SQL_C_CHAR,
            long_data ? 0 : static_cast<SQLLEN>(4 * type.size + 1)};
  }
  // For 10 characters this is 2 * 10 + 1 = 21 units, 42 bytes with two-byte units; the UTF-8
  // buffer above would be 41 bytes.
  const SQLLEN bytes = long_data ? 0 : static_cast<SQLLEN>((2 * type.size + 1) * sizeof(SQLWCHAR));
  return {kind, OdbcForm::kText, long_data, SQL_C_WCHAR, bytes};
}

// Unlike text, bytes have no terminator, so a bound VARBINARY(16) gets exactly 16 bytes.
OdbcColumn BytesColumn(FieldKind kind, const OdbcColumnType& type, bool long_type) {
  const bool long_data = long_type || type.size == 0 || type.size > kMaxBoundCharacters;
  return {kind, OdbcForm::kBytes, long_data, SQL_C_BINARY,
          long_data ? 0 : static_cast<SQLLEN>(type.size)};
}

// Pads with zeros to `width` digits and never cuts a longer number. The sign is not counted in the
// width: -5 at width 4 gives "-0005".
void AppendDigits(long value, int width, std::string& out) {
  char digits[24];
  const auto [end, error] =
      std::to_chars(digits, digits + sizeof digits, value < 0 ? -value : value);
  if (value < 0) out += '-';
  for (int i = static_cast<int>(end - digits); i < width; ++i) out += '0';
  out.append(digits, end);
}

void AppendDate(const SQL_DATE_STRUCT& date, std::string& out) {
  AppendDigits(date.year, 4, out);
  out += '-';
  AppendDigits(date.month, 2, out);
  out += '-';
  AppendDigits(date.day, 2, out);
}

// "07:05:09", with ".25" for a fraction of a second (nanoseconds, trailing zeros dropped).
void AppendTime(int hour, int minute, int second, SQLUINTEGER fraction, std::string& out) {
  AppendDigits(hour, 2, out);
  out += ':';
  AppendDigits(minute, 2, out);
  out += ':';
  AppendDigits(second, 2, out);
  // Must come before the loop, which would never end on zero.
  if (fraction == 0) return;
  // The fraction counts nanoseconds, so it starts as nine digits, and each zero dropped narrows it
  // by one. The width keeps the leading zeros: 50000000 becomes 5 at width 2, ".05" and not ".5".
  int width = 9;
  while (fraction % 10 == 0) {
    fraction /= 10;
    --width;
  }
  out += '.';
  AppendDigits(static_cast<long>(fraction), width, out);
}

}  // namespace

OdbcColumn ColumnFromOdbcType(const OdbcColumnType& type, OdbcTextFetch texts) {
  constexpr SQLLEN kInteger = sizeof(SQLBIGINT);
  switch (type.sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
      return TextColumn(FieldKind::kString, type, false, texts);
    case SQL_WCHAR:
    case SQL_WVARCHAR:
      return TextColumn(FieldKind::kWideString, type, false, texts);
    case SQL_LONGVARCHAR:
      return TextColumn(FieldKind::kMemo, type, true, texts);
    case SQL_WLONGVARCHAR:
      return TextColumn(FieldKind::kWideMemo, type, true, texts);
    // Integers up to 32 bits are fetched as signed 64-bit, which holds their unsigned range too,
    // so one form reads them all and only the kind tells the sign.
    case SQL_TINYINT:
    case SQL_SMALLINT:
      return Fixed(type.is_unsigned ? FieldKind::kWord : FieldKind::kSmallInt, OdbcForm::kInteger,
                   SQL_C_SBIGINT, kInteger);
    case SQL_INTEGER:
      return Fixed(type.is_unsigned ? FieldKind::kLongWord : FieldKind::kInteger,
                   OdbcForm::kInteger, SQL_C_SBIGINT, kInteger);
    // The 24 bytes take the 20 digits of 18446744073709551615 and the terminator.
    case SQL_BIGINT:
      // An unsigned one may pass what a signed 64-bit integer holds: its digits are kept.
      if (type.is_unsigned)
        return Fixed(FieldKind::kLargeInt, OdbcForm::kDecimalText, SQL_C_CHAR, 24);
      return Fixed(FieldKind::kLargeInt, OdbcForm::kInteger, SQL_C_SBIGINT, kInteger);
    case SQL_REAL:
      return Fixed(FieldKind::kSingle, OdbcForm::kReal, SQL_C_DOUBLE, sizeof(SQLDOUBLE));
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return Fixed(FieldKind::kFloat, OdbcForm::kReal, SQL_C_DOUBLE, sizeof(SQLDOUBLE));
    case SQL_DECIMAL:
    case SQL_NUMERIC: {
      // Sign, point, digits and the end; a precision the driver does not know gets room
      // for any decimal a server holds.
      const SQLLEN digits =
          type.size > 0 && type.size <= 1000 ? static_cast<SQLLEN>(type.size) : 1000;
      // The fourth extra byte is for a zero before the point: "-0.25" of a DECIMAL(2,2) needs 2 +
      // 4 bytes with its end.
      return Fixed(DecimalKind(type), OdbcForm::kDecimalText, SQL_C_CHAR, digits + 4);
    }
    case SQL_BIT:
      return Fixed(FieldKind::kBoolean, OdbcForm::kInteger, SQL_C_SBIGINT, kInteger);
    // Dates, times and timestamps each have an ODBC 3 code and an older ODBC 2 one; either may be
    // reported.
    case SQL_TYPE_DATE:
    case SQL_DATE:
      return Fixed(FieldKind::kDate, OdbcForm::kDate, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT));
    case SQL_TYPE_TIME:
    case SQL_TIME:
      return Fixed(FieldKind::kTime, OdbcForm::kTime, SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT));
    case SQL_TYPE_TIMESTAMP:
    case SQL_TIMESTAMP:
      return Fixed(FieldKind::kDateTime, OdbcForm::kTimestamp, SQL_C_TYPE_TIMESTAMP,
                   sizeof(SQL_TIMESTAMP_STRUCT));
    case SQL_BINARY:
      return BytesColumn(FieldKind::kBytes, type, false);
    case SQL_VARBINARY:
      return BytesColumn(FieldKind::kVarBytes, type, false);
    case SQL_LONGVARBINARY:
      return BytesColumn(FieldKind::kBlob, type, true);
    default: {
      // GUIDs, intervals and the driver's own types as the text it gives them; a GUID's
      // size is its 36 characters.
      OdbcColumnType as_text = type;
      // The kind is a memo either way, but whether the column is bound still depends on this size.
      if (type.sql_type == SQL_GUID) as_text.size = 36;
      return TextColumn(FieldKind::kWideMemo, as_text, false, texts);
    }
  }
}

// `data` must hold what the form's C type delivers. `length` is in bytes without the terminator
// and matters only to the text and byte forms, where a negative indicator such as SQL_NULL_DATA
// would turn into a huge size; the caller deals with nulls first.
StoredValue ReadOdbcValue(OdbcForm form, const void* data, SQLLEN length, std::string& scratch) {
  // The Append helpers add to the string, so an earlier value would otherwise stay in front.
  scratch.clear();
  switch (form) {
    case OdbcForm::kInteger: {
      SQLBIGINT value;
      // Copied out rather than read through a cast pointer, so the buffer needs no particular
      // alignment.
      std::memcpy(&value, data, sizeof value);
      return StoredValue::Integer(value);
    }
    case OdbcForm::kReal: {
      SQLDOUBLE value;
      std::memcpy(&value, data, sizeof value);
      return StoredValue::Real(value);
    }
    case OdbcForm::kDecimalText: {
      scratch.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
      // A decimal with an exponent is a binary real the database holds in a decimal
      // column (SQLite does): read as the real, as the field rules read one.
      if (scratch.find_first_of("eE") != std::string::npos) {
        double real = 0;
        const char* end = scratch.data() + scratch.size();
        // The real counts only if the whole text was read and is in range: "1.5e3" gives 1500,
        // while "1e999" stays text.
        const auto [stop, error] = std::from_chars(scratch.data(), end, real);
        if (error == std::errc() && stop == end) return StoredValue::Real(real);
      }
      return StoredValue::Text(scratch);
    }
    case OdbcForm::kDate: {
      SQL_DATE_STRUCT date;
      std::memcpy(&date, data, sizeof date);
      AppendDate(date, scratch);
      return StoredValue::Text(scratch);
    }
    case OdbcForm::kTime: {
      SQL_TIME_STRUCT time;
      std::memcpy(&time, data, sizeof time);
      // SQL_TIME_STRUCT has no fraction, hence the 0.
      AppendTime(time.hour, time.minute, time.second, 0, scratch);
      return StoredValue::Text(scratch);
    }
    case OdbcForm::kTimestamp: {
      SQL_TIMESTAMP_STRUCT stamp;
      std::memcpy(&stamp, data, sizeof stamp);
      AppendDate({stamp.year, stamp.month, stamp.day}, scratch);
      scratch += ' ';
      AppendTime(stamp.hour, stamp.minute, stamp.second, stamp.fraction, scratch);
      return StoredValue::Text(scratch);
    }
    case OdbcForm::kText:
      // The length is in bytes, the view's in units: 6 bytes are 3 two-byte units.
      AppendUtf16AsUtf8(WideText(static_cast<const SQLWCHAR*>(data),
                                 static_cast<std::size_t>(length) / sizeof(SQLWCHAR)),
                        scratch);
      return StoredValue::Text(scratch);
    case OdbcForm::kUtf8Text:
      AppendValidUtf8(
          std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)),
          scratch);
      return StoredValue::Text(scratch);
    case OdbcForm::kBytes:
      // Assigned by length, so zero bytes inside the value are kept.
      scratch.assign(static_cast<const char*>(data), static_cast<std::size_t>(length));
      return StoredValue::Blob(scratch);
  }
  // Each case above returns, so only a form outside the enumeration gets here.
  return StoredValue::Null();
}

}  // namespace tableclip
