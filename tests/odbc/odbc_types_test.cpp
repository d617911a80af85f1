#include "platform/odbc/odbc_types.h"

#include <gtest/gtest.h>

#include "tests/support/database_error.h"

namespace tableclip {
namespace {

TEST(OdbcTypes, KindAndFetchFromTheDescribedType) {
  const struct {
    const char* name;
    OdbcColumnType type;
    FieldKind kind;
    OdbcForm form;
    bool long_data;
    OdbcTextFetch texts = OdbcTextFetch::kUtf16;
  } cases[] = {
      {"char", {SQL_CHAR, 10, 0, false}, FieldKind::kString, OdbcForm::kText, false},
      {"varchar", {SQL_VARCHAR, 40, 0, false}, FieldKind::kString, OdbcForm::kText, false},
      {"wvarchar", {SQL_WVARCHAR, 30, 0, false}, FieldKind::kWideString, OdbcForm::kText, false},
      {"varchar without a size",
       {SQL_VARCHAR, 0, 0, false},
       FieldKind::kString,
       OdbcForm::kText,
       true},
      {"varchar wider than a bound buffer",
       {SQL_WVARCHAR, 65535, 0, false},
       FieldKind::kWideString,
       OdbcForm::kText,
       true},
      {"longvarchar", {SQL_LONGVARCHAR, 100, 0, false}, FieldKind::kMemo, OdbcForm::kText, true},
      {"wlongvarchar",
       {SQL_WLONGVARCHAR, 100, 0, false},
       FieldKind::kWideMemo,
       OdbcForm::kText,
       true},
      {"tinyint", {SQL_TINYINT, 3, 0, false}, FieldKind::kSmallInt, OdbcForm::kInteger, false},
      {"unsigned tinyint", {SQL_TINYINT, 3, 0, true}, FieldKind::kWord, OdbcForm::kInteger, false},
      {"smallint", {SQL_SMALLINT, 5, 0, false}, FieldKind::kSmallInt, OdbcForm::kInteger, false},
      {"unsigned smallint",
       {SQL_SMALLINT, 5, 0, true},
       FieldKind::kWord,
       OdbcForm::kInteger,
       false},
      {"integer", {SQL_INTEGER, 10, 0, false}, FieldKind::kInteger, OdbcForm::kInteger, false},
      {"unsigned integer",
       {SQL_INTEGER, 10, 0, true},
       FieldKind::kLongWord,
       OdbcForm::kInteger,
       false},
      {"bigint", {SQL_BIGINT, 19, 0, false}, FieldKind::kLargeInt, OdbcForm::kInteger, false},
      {"unsigned bigint: its digits",
       {SQL_BIGINT, 20, 0, true},
       FieldKind::kLargeInt,
       OdbcForm::kDecimalText,
       false},
      {"real", {SQL_REAL, 7, 0, false}, FieldKind::kSingle, OdbcForm::kReal, false},
      {"float", {SQL_FLOAT, 15, 0, false}, FieldKind::kFloat, OdbcForm::kReal, false},
      {"double", {SQL_DOUBLE, 15, 0, false}, FieldKind::kFloat, OdbcForm::kReal, false},
      {"decimal(18,4)",
       {SQL_DECIMAL, 18, 4, false},
       FieldKind::kBcd,
       OdbcForm::kDecimalText,
       false},
      {"numeric(10,0)",
       {SQL_NUMERIC, 10, 0, false},
       FieldKind::kBcd,
       OdbcForm::kDecimalText,
       false},
      {"decimal(19,2)",
       {SQL_DECIMAL, 19, 2, false},
       FieldKind::kFmtBcd,
       OdbcForm::kDecimalText,
       false},
      {"numeric(10,5)",
       {SQL_NUMERIC, 10, 5, false},
       FieldKind::kFmtBcd,
       OdbcForm::kDecimalText,
       false},
      {"numeric without a precision",
       {SQL_NUMERIC, 0, 0, false},
       FieldKind::kFmtBcd,
       OdbcForm::kDecimalText,
       false},
      {"bit", {SQL_BIT, 1, 0, false}, FieldKind::kBoolean, OdbcForm::kInteger, false},
      {"date", {SQL_TYPE_DATE, 10, 0, false}, FieldKind::kDate, OdbcForm::kDate, false},
      {"time", {SQL_TYPE_TIME, 8, 0, false}, FieldKind::kTime, OdbcForm::kTime, false},
      {"timestamp",
       {SQL_TYPE_TIMESTAMP, 19, 0, false},
       FieldKind::kDateTime,
       OdbcForm::kTimestamp,
       false},
      {"binary", {SQL_BINARY, 16, 0, false}, FieldKind::kBytes, OdbcForm::kBytes, false},
      {"varbinary", {SQL_VARBINARY, 16, 0, false}, FieldKind::kVarBytes, OdbcForm::kBytes, false},
      {"longvarbinary",
       {SQL_LONGVARBINARY, 16, 0, false},
       FieldKind::kBlob,
       OdbcForm::kBytes,
       true},
      {"guid as its text", {SQL_GUID, 0, 0, false}, FieldKind::kWideMemo, OdbcForm::kText, false},
      {"a text fetched as UTF-8 where the driver's wide texts fall short",
       {SQL_WVARCHAR, 30, 0, false},
       FieldKind::kWideString,
       OdbcForm::kUtf8Text,
       false,
       OdbcTextFetch::kUtf8},
      {"interval as its text",
       {SQL_INTERVAL_DAY_TO_SECOND, 20, 0, false},
       FieldKind::kWideMemo,
       OdbcForm::kText,
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OdbcColumn column = ColumnFromOdbcType(c.type, c.texts);
    EXPECT_EQ(column.kind, c.kind);
    EXPECT_EQ(column.form, c.form);
    EXPECT_EQ(column.long_data, c.long_data);
    // A bound text holds every character of its size, each as a surrogate pair, and the end.
    if (c.form == OdbcForm::kText && !c.long_data) {
      EXPECT_GE(
          column.buffer_bytes,
          static_cast<SQLLEN>((2 * (c.type.sql_type == SQL_GUID ? 36 : c.type.size) + 1) * 2));
    }
    if (c.form == OdbcForm::kUtf8Text) {
      EXPECT_EQ(column.buffer_bytes, 4 * 30 + 1);
    }
  }
}

TEST(OdbcTypes, FetchedValuesAsStoredValues) {
  std::string scratch;
  const auto text = [&](OdbcForm form, const auto& value, SQLLEN length) {
    const StoredValue stored = ReadOdbcValue(form, &value, length, scratch);
    return std::string(stored.bytes);
  };
  EXPECT_EQ(text(OdbcForm::kDate, SQL_DATE_STRUCT{2026, 12, 21}, 0), "2026-12-21");
  EXPECT_EQ(text(OdbcForm::kTime, SQL_TIME_STRUCT{7, 5, 9}, 0), "07:05:09");
  EXPECT_EQ(text(OdbcForm::kTimestamp, SQL_TIMESTAMP_STRUCT{2026, 12, 21, 7, 5, 9, 250000000}, 0),
            "2026-12-21 07:05:09.25");
  EXPECT_EQ(text(OdbcForm::kTimestamp, SQL_TIMESTAMP_STRUCT{1, 1, 1, 0, 0, 0, 0}, 0),
            "0001-01-01 00:00:00");
  const char16_t wide[] = u"山田\r\n\"x\"";
  EXPECT_EQ(text(OdbcForm::kText, wide, 7 * sizeof(SQLWCHAR)), "山田\r\n\"x\"");
  const char decimal[] = "-12345678901234567890.125";
  EXPECT_EQ(text(OdbcForm::kDecimalText, decimal, 25), "-12345678901234567890.125");
  const char exponent[] = "-1.0e-10";  // a real in a decimal column
  const StoredValue real_decimal = ReadOdbcValue(OdbcForm::kDecimalText, exponent, 8, scratch);
  EXPECT_EQ(real_decimal.storage, StoredValue::Storage::kReal);
  EXPECT_EQ(real_decimal.real, -1.0e-10);
  const char utf8[] = "a\xff\xe5\xb1\xb1";  // a stray byte, then 山
  EXPECT_EQ(text(OdbcForm::kUtf8Text, utf8, 5), "a\uFFFD山");
  const SQLBIGINT integer = INT64_MIN;
  EXPECT_EQ(ReadOdbcValue(OdbcForm::kInteger, &integer, 8, scratch).integer, INT64_MIN);
  const SQLDOUBLE real = 0.1;
  EXPECT_EQ(ReadOdbcValue(OdbcForm::kReal, &real, 8, scratch).real, 0.1);
  const char bytes[] = {'\0', '\xff', 'a'};
  const StoredValue blob = ReadOdbcValue(OdbcForm::kBytes, bytes, 3, scratch);
  EXPECT_EQ(blob.storage, StoredValue::Storage::kBlob);
  EXPECT_EQ(blob.bytes, std::string_view(bytes, 3));
}

}  // namespace
}  // namespace tableclip
