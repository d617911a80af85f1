#pragma once

// Field kinds from the SQL types a driver describes a result's columns with, and how
// each column's values are fetched so that no digit is lost and the field rules give the
// same texts as for the same values in a SQLite table file.
//
//   SQL type                              kind                 fetched as
//   CHAR, VARCHAR                         string               wide text
//   WCHAR, WVARCHAR                       wide string          wide text
//   LONGVARCHAR / WLONGVARCHAR            memo / wide memo     wide text, long
//   TINYINT, SMALLINT                     small integer        64-bit integer
//     unsigned                            word
//   INTEGER / unsigned                    integer / long word  64-bit integer
//   BIGINT                                large integer        64-bit integer
//     unsigned                            large integer        decimal text (beyond 2^63)
//   REAL                                  single               double
//   FLOAT, DOUBLE                         float                double
//   DECIMAL, NUMERIC (p <= 18, 0 <= s <= 4) BCD                decimal text
//     any other precision and scale       formatted BCD        decimal text (a real where
//                                                              it has an exponent)
//   BIT, BOOLEAN                          boolean              integer 0 / 1
//   DATE / TIME / TIMESTAMP               date / time / date-time   the driver's structs,
//                                                              written as ISO text
//   BINARY / VARBINARY                    bytes / variable bytes    bytes
//   LONGVARBINARY                         blob                 bytes, long
//   GUID, INTERVAL, any other             wide memo            wide text
//
// Texts are fetched as UTF-16, every driver's lossless form; but from a driver that cuts
// wide texts short and gives its 8-bit text as UTF-8 (the MariaDB driver, which drops a
// character of some wide values), and from one whose 8-bit texts are seen to be UTF-8
// (the PostgreSQL driver, under a locale of UTF-8 or none), as UTF-8 (kUtf8Text), which
// spares both sides a conversion. A byte that is not part of well-formed UTF-8 becomes
// U+FFFD.
//
// A text or bytes column whose size the driver does not give, or gives as more than
// kMaxBoundCharacters, is a long one: bound to a bounded buffer and a longer value read
// whole by SQLGetData, or read by SQLGetData alone (odbc_cursor.h). NULL is the null
// value whatever the type.

#include <cstdint>
#include <string>

#include "platform/odbc/odbc_api.h"
#include "record_text/field_kind.h"
#include "record_text/stored_value.h"

namespace tableclip {

// How a column's value is fetched and becomes a stored value.
enum class OdbcForm {
  kInteger,      // SQL_C_SBIGINT
  kDecimalText,  // SQL_C_CHAR, ASCII digits
  kReal,         // SQL_C_DOUBLE
  kDate,         // SQL_C_TYPE_DATE
  kTime,         // SQL_C_TYPE_TIME
  kTimestamp,    // SQL_C_TYPE_TIMESTAMP
  kText,         // SQL_C_WCHAR
  kUtf8Text,     // SQL_C_CHAR from a driver whose 8-bit text is UTF-8 (OdbcFetch::kUtf8Text)
  kBytes,        // SQL_C_BINARY
};

// The widest text column bound to a buffer of the block; a wider one is read by SQLGetData.
inline constexpr SQLULEN kMaxBoundCharacters = 4000;

struct OdbcColumnType {
  SQLSMALLINT sql_type = SQL_UNKNOWN_TYPE;
  SQLULEN size = 0;  // characters, bytes or digits, as SQLDescribeCol gives it; 0: unknown
  SQLSMALLINT scale = 0;
  bool is_unsigned = false;  // SQL_DESC_UNSIGNED
};

struct OdbcColumn {
  FieldKind kind;
  OdbcForm form;
  bool long_data;  // of no bounded size: SQLGetData reads what its buffer cannot hold
  // The C type and the buffer of one value when bound (bytes, with room for the end).
  SQLSMALLINT c_type;
  SQLLEN buffer_bytes;
};

// How a connection's texts are fetched.
enum class OdbcTextFetch { kUtf16, kUtf8 };

// The column of a result described as `type`.
OdbcColumn ColumnFromOdbcType(const OdbcColumnType& type,
                              OdbcTextFetch texts = OdbcTextFetch::kUtf16);

// The stored value of a non-null fetched value of `form`: `data` holds `length` bytes of
// it (for the structs, the struct). Texts are written to `scratch` (UTF-8), which the
// value borrows.
StoredValue ReadOdbcValue(OdbcForm form, const void* data, SQLLEN length, std::string& scratch);

}  // namespace tableclip
