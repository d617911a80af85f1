#pragma once

// Field kinds from the server's column types, and the server's text form of a value as
// the engine-neutral stored value, so that the field rules give the same texts as for
// the same values in a SQLite table file.
//
//   server type                     kind             stored as
//   int2 / int4 / int8              small / integer / large integer   integer
//   numeric(p,s), p <= 18, s <= 4   BCD              decimal text
//   other numeric                   formatted BCD    decimal text
//   float4 / float8                 single / float   real (shortest exact text read back)
//   money                           currency         real (the C locale's "-$1,234.56")
//   bool                            boolean          integer 0 / 1
//   date / time / timestamp         date / time / date-time          ISO text
//   timestamptz                     date-time        ISO text in the session's time zone,
//                                                    its offset dropped
//   varchar / char(n) / name        string           text (char(n) without its padding,
//                                                    as the server casts it to text)
//   text                            memo             text
//   bytea                           blob             the bytes (hex form decoded)
//   uuid, json, interval, any other wide memo        the server's text form
//
// The binary format is used when every column of a result has a binary form here (all
// but numeric, money, timestamptz and the wide-memo types): the server then writes no
// text for numbers, dates and times, and the values are the same (ServerTypes tests hold
// the two formats to the same texts). NULL is the null value whatever the type. A text that does
// not read as its form (a float "Infinity" reads, an int8 beyond the range does not) is kept as
// text, and the field rules then show it as the server wrote it.

#include <libpq-fe.h>

#include <string>
#include <string_view>

#include "record_text/field_kind.h"
#include "record_text/stored_value.h"

namespace tableclip {

// How a column's value, in the text or the binary format, becomes a stored value.
enum class ServerForm {
  kInteger,
  kReal,
  kBoolean,
  kText,
  kBytes,
  kMoney,
  kZonedTimestamp,
  kPaddedText,
  // The same read from bytes that may not be UTF-8 (ReadsUncheckedBytes): each byte
  // that is not part of well-formed UTF-8 becomes U+FFFD.
  kUncheckedText,
  kUncheckedPaddedText,
  // The binary format, for the types whose binary form is simple:
  kBinaryInt2,
  kBinaryInt4,
  kBinaryInt8,
  kBinaryFloat4,
  kBinaryFloat8,
  kBinaryBoolean,
  kBinaryDate,
  kBinaryTime,
  kBinaryTimestamp,
  kBinaryBytes,
};

struct ServerColumn {
  FieldKind kind;
  ServerForm form;         // in the text format
  ServerForm binary_form;  // in the binary format; kText when the type has none here
  bool has_binary_form;
};

// The column of server type `type` with type modifier `type_modifier` (PQfmod: -1 when
// none; numeric's precision and scale otherwise).
ServerColumn ColumnFromServerType(Oid type, int type_modifier);

// `form` for a session whose texts are unchecked bytes: the text forms become their
// unchecked ones, the others stay.
ServerForm UncheckedForm(ServerForm form);

// The stored value of the server's form `value` of a non-null value in `form`: its text,
// or for the binary forms its bytes (network order; days and microseconds from
// 2000-01-01 for dates and time stamps, written here as the server writes their text:
// "2026-12-21", "07:05:09.25", "0044-03-15 BC", "infinity"). Bytes that have to be
// rewritten go to `scratch`, which the value borrows.
StoredValue ReadServerValue(ServerForm form, std::string_view value, std::string& scratch);

}  // namespace tableclip
