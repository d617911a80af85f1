/*
 * Checks that a value read from a PostgreSQL server shows the same text as its counterpart in a
 * SQLite table file. The first test builds a one-row table on each side from a shared list of
 * cases and compares both with a fixed expected text. The second reads one VALUES list through two
 * ServerCursors, in text and in binary format, and compares them record by record. The third calls
 * ReadServerValue directly and needs no server. The first two connect through ServerConnection,
 * which ends the test program when TABLECLIP_PG_DIR is not set.
 */
#include "platform/postgresql/server_types.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/engines/engine_factory.h"
#include "platform/postgresql/server_cursor.h"
#include "platform/query/query.h"
#include "record_text/field_text.h"
#include "record_text/text_settings.h"
#include "record_text/utf.h"
#include "tests/postgresql/test_server.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

// The same value in a server column and in a SQLite table file column, and the text
// both must give.
struct SameValue {
  const char* name;
  const char* server_type;
  // Pasted into the INSERT as it stands, so a literal that needs quotes brings its own.
  const char* server_value;  // SQL
  const char* sqlite_type;
  const char* sqlite_value;  // SQL
  // Compared with the text of both sides; a NULL is expected to show as empty text.
  const char* expected;
};

// The first entry becomes column c0 in both tables, the next c1, and so on, so a new case needs
// only a new entry here. The two values may be spelt differently: 01:35:09+00 moved to +05:30 is
// 07:05:09, and SQLite's -9e999 overflows to minus infinity. A float4 of 0.1 gives
// 0.100000001490116 because the nearest single-precision number is written with 15 significant
// digits.
constexpr SameValue kSameValues[] = {
    {"int2", "int2", "-32768", "SMALLINT", "-32768", "-32768"},
    {"int4", "int4", "2147483647", "INTEGER", "2147483647", "2147483647"},
    {"int8", "int8", "-9223372036854775808", "BIGINT", "-9223372036854775808",
     "-9223372036854775808"},
    {"numeric as BCD", "numeric(10,2)", "1234.50", "DECIMAL(10,2)", "1234.5", "1234.5"},
    {"numeric as BCD, its smallest step", "numeric(18,4)", "-0.0001", "DECIMAL(18,4)", "-0.0001",
     "-0.0001"},
    {"numeric as formatted BCD", "numeric(30,4)", "-0012.5000", "NUMERIC(30,4)", "'-12.5'",
     "-12.5"},
    {"numeric, not a number", "numeric(10,2)", "'NaN'", "DECIMAL(10,2)", "'NaN'", "NaN"},
    {"float4", "float4", "0.1", "SINGLE", "0.1", "0.100000001490116"},
    {"float8", "float8", "1e20", "DOUBLE", "1e20", "1E20"},
    {"float8, small", "float8", "-1.5e-5", "DOUBLE", "-1.5e-5", "-1.5E-5"},
    {"float8, infinite", "float8", "'-Infinity'", "DOUBLE", "-9e999", "-INF"},
    {"money", "money", "1234.56", "MONEY", "1234.56", "1234.56"},
    {"money, negative", "money", "-1000000.5", "MONEY", "-1000000.5", "-1000000.5"},
    {"bool true", "bool", "true", "BOOLEAN", "1", "True"},
    {"bool false", "bool", "false", "BOOLEAN", "0", "False"},
    {"date", "date", "'2026-12-21'", "DATE", "'2026-12-21'", "2026-12-21"},
    {"time", "time", "'07:05:09.25'", "TIME", "'07:05:09.25'", "07:05:09"},
    {"timestamp", "timestamp", "'2026-12-21 07:05:09'", "DATETIME", "'2026-12-21 07:05:09'",
     "2026-12-21 07:05:09"},
    {"timestamp at midnight", "timestamp", "'2026-12-21 00:00:00'", "DATETIME",
     "'2026-12-21 00:00:00'", "2026-12-21"},
    // The session's zone is +05:30 (options below): the offset is dropped, the time kept.
    {"timestamptz", "timestamptz", "'2026-12-21 07:05:09.5+05:30'", "DATETIME",
     "'2026-12-21 07:05:09'", "2026-12-21 07:05:09"},
    {"timestamptz from another zone", "timestamptz", "'2026-12-21 01:35:09+00'", "DATETIME",
     "'2026-12-21 07:05:09'", "2026-12-21 07:05:09"},
    {"varchar", "varchar(30)", "'山田　商店'", "VARCHAR(30)", "'山田　商店'", "山田　商店"},
    {"char(n) without its padding", "char(6)", "'ab'", "CHAR(6)", "'ab'", "ab"},
    {"name", "name", "'customer'", "VARCHAR(63)", "'customer'", "customer"},
    {"text", "text", "E'say \"hi\"\\r\\nbye'", "TEXT", "'say \"hi\"' || char(13, 10) || 'bye'",
     "say \"hi\"\r\nbye"},
    {"bytea", "bytea", "'\\x41c3a9'", "BLOB", "X'41C3A9'", "Aé"},
    {"uuid", "uuid", "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "NTEXT",
     "'a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11'", "a0eebc99-9c0b-4ef8-bb6d-6bb9bd380a11"},
    {"json", "json", "'{\"a\": [1, 2]}'", "NTEXT", "'{\"a\": [1, 2]}'", "{\"a\": [1, 2]}"},
    {"NULL", "int4", "NULL", "INTEGER", "NULL", ""},
    {"NULL text", "text", "NULL", "TEXT", "NULL", ""},
};

// One table of a column per case, one row: "CREATE ...; INSERT ...".
std::string TableSql(bool server) {
  std::string columns, values;
  for (std::size_t i = 0; i < std::size(kSameValues); ++i) {
    const SameValue& c = kSameValues[i];
    // The comma operators put a separator into both lists before each entry but the first.
    if (i > 0) columns += ", ", values += ", ";
    // Columns are named by index, since the case names hold blanks and commas: the server's list
    // begins "c0 int2, c1 int4".
    columns += "c" + std::to_string(i) + " " + (server ? c.server_type : c.sqlite_type);
    values += server ? c.server_value : c.sqlite_value;
  }
  // The table name carries no schema. ScratchSchema sets the search path before it runs this text,
  // so on the server the table lands in the scratch schema.
  return "CREATE TABLE same (" + columns + "); INSERT INTO same VALUES (" + values + ")";
}

// Each side is compared with the expected text and not just with the other side, so a mistake that
// both share still fails.
TEST(ServerTypes, BothEnginesGiveTheSameTextsForTheSameValues) {
  // The root locale's formats: "2026-12-21", "07:05:09", ".".
  setenv("LC_ALL", "C", 1);
  const TextSettings& settings = TextSettings::Current();

  // Declared before the cursor and so destroyed after it: the schema is dropped only once the
  // cursor is gone.
  const testing::ScratchSchema schema("same_values", TableSql(true));
  // Connection() already carries an options setting. libpq keeps the last value of a repeated
  // keyword, so this one replaces it whole and must name the search path again beside the time
  // zone.
  ServerCursor server({u"SHOP", schema.Connection() + " options='-c search_path=same_values "
                                                      "-c TimeZone=Asia/Kolkata'"},
                      "select * from same.db", {});
  // Records are numbered from 1 and fetched before their values are read; without this row there
  // is nothing to compare.
  ASSERT_TRUE(server.Fetch(1));

  testing::TempDir data, config;
  testing::MakeDatabase(data.path() / "same.db", TableSql(false));
  // The file side goes through the whole query component, from alias to field, while the server
  // side uses the cursor alone.
  TQuery file{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  file.SetAliasSettings(testing::AliasTo(config, "DATA", data.path()));
  file.SetDatabaseName(u"DATA");
  file.SQL().Add(u"select * from same.db");
  file.Open();

  // Fatal, since the loop indexes Columns() by case number and would read past the end of a
  // shorter list.
  ASSERT_EQ(server.Columns().size(), std::size(kSameValues));
  for (std::size_t i = 0; i < std::size(kSameValues); ++i) {
    const SameValue& c = kSameValues[i];
    SCOPED_TRACE(c.name);
    std::string server_text;
    // This adds to the end of its target, hence a new string for each column.
    AppendFieldText(server.Columns()[i].kind, server.Value(1, static_cast<int>(i)), settings,
                    server_text);
    EXPECT_EQ(server_text, c.expected);
    EXPECT_EQ(file.Fields(static_cast<int>(i)).AsString(), c.expected);
    // Equal texts can hide unequal field kinds: a NULL shows as empty whatever its column is.
    EXPECT_EQ(server.Columns()[i].kind, file.Fields(static_cast<int>(i)).DataType());
  }
}

// The binary format gives the same texts as the text format, edge values included.
TEST(ServerTypes, BinaryRowsGiveTheTextRowsTexts) {
  // Set again here, as this test can be run without the one above.
  setenv("LC_ALL", "C", 1);
  const TextSettings& settings = TextSettings::Current();
  // One column per type, a row per value; NULL in every column of the last row.
  const std::string sql =
      "select * from (values"
      " ('-32768'::int2, '-2147483648'::int4, '-9223372036854775808'::int8, 0.1::float4,"
      "  1e300::float8, true, 'a'::text, 'b'::varchar(3), 'c'::char(3), 'customer'::name,"
      "  '\\x00ff41'::bytea, '2026-12-21'::date, '07:05:09.25'::time,"
      "  '2026-12-21 07:05:09.123456'::timestamp),"
      " (32767::int2, 2147483647::int4, 9223372036854775807::int8, 'NaN'::float4,"
      "  '-Infinity'::float8, false, '', '', '', '', '\\x'::bytea, '0044-03-15 BC'::date,"
      "  '24:00:00'::time, '0044-03-15 12:00:00 BC'::timestamp),"
      " (0::int2, 0, 0, -0.0::float4, 5e-324::float8, false, '山田', '商店', 'x', 'n',"
      "  '\\xc3a9'::bytea, 'infinity'::date, '00:00:00.000001'::time, '-infinity'::timestamp),"
      " (1::int2, 1, 1, 1::float4, 1::float8, true, 't', 'v', 'c', 'n', '\\x01'::bytea,"
      "  '10000-01-01'::date, '23:59:59.999999'::time, '1999-12-31 23:59:59.5'::timestamp),"
      " (1::int2, 1, 1, 1::float4, 1::float8, true, 't', 'v', 'c', 'n', '\\x01'::bytea,"
      "  '1900-02-28'::date, '12:00'::time, '2000-01-01 00:00:00'::timestamp),"
      " (NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)"
      ") as v";
  // The cursors differ only in the last flag, which asks for binary rows, so a mismatch below
  // comes from the row format.
  ServerCursor text({u"SHOP", testing::ServerConnection()}, sql, {16, 1 << 20, false});
  ServerCursor binary({u"SHOP", testing::ServerConnection()}, sql, {16, 1 << 20, true});
  ASSERT_EQ(text.Columns().size(), binary.Columns().size());
  // Puts a whole record into one string, with a bar before each field. A field that shows "ab" but
  // is stored as the text "ab " would give "|ab=ab ", so a difference in padding fails the test
  // even where the shown text hides it.
  const auto texts = [&settings](ServerCursor& rows, std::int64_t rec_no) {
    std::string line;
    for (std::size_t i = 0; i < rows.Columns().size(); ++i) {
      line += '|';
      AppendFieldText(rows.Columns()[i].kind, rows.Value(rec_no, static_cast<int>(i)), settings,
                      line);
      // The stored text too, where the field shows another one.
      const StoredValue value = rows.Value(rec_no, static_cast<int>(i));
      if (value.storage == StoredValue::Storage::kText) line += "=" + std::string(value.bytes);
    }
    return line;
  };
  // The text cursor drives the loop: its Fetch(7) fails after the six rows and ends it.
  for (std::int64_t rec_no = 1; text.Fetch(rec_no); ++rec_no) {
    SCOPED_TRACE(rec_no);
    ASSERT_TRUE(binary.Fetch(rec_no));
    EXPECT_EQ(texts(binary, rec_no), texts(text, rec_no));
  }
  // The loop asked this cursor for record 6 at most, so it must have learnt the row count without
  // a request past the end.
  EXPECT_EQ(binary.KnownRowCount(), 6);
}

// Texts that do not read as their form stay the server's text.
TEST(ServerTypes, UnreadableTextsStayAsTheServerWroteThem) {
  const struct {
    const char* name;
    ServerForm form;
    std::string_view text;
    // kText marks a value kept as characters: 99999999999999999999 is above the int64 maximum of
    // 9223372036854775807, so its digits are kept as they came.
    StoredValue::Storage storage;
    // Empty means that only the storage is checked, as for the integer and the real. The two bytes
    // 00 FF are given with their length, because a view made from the literal alone would end at
    // its NUL.
    std::string_view bytes;
  } cases[] = {
      {"integer", ServerForm::kInteger, "42", StoredValue::Storage::kInteger, ""},
      {"integer beyond int64", ServerForm::kInteger, "99999999999999999999",
       StoredValue::Storage::kText, "99999999999999999999"},
      {"real", ServerForm::kReal, "NaN", StoredValue::Storage::kReal, ""},
      {"money in another form", ServerForm::kMoney, "1.234,56 €", StoredValue::Storage::kText,
       "1.234,56 €"},
      {"bytea in escape form", ServerForm::kBytes, "AB\\000", StoredValue::Storage::kText,
       "AB\\000"},
      {"bytea", ServerForm::kBytes, "\\x00ff", StoredValue::Storage::kBlob,
       std::string_view("\0\xff", 2)},
      {"timestamptz infinity", ServerForm::kZonedTimestamp, "infinity", StoredValue::Storage::kText,
       "infinity"},
      {"timestamptz with seconds in its offset", ServerForm::kZonedTimestamp,
       "1850-01-01 00:00:00+05:53:28", StoredValue::Storage::kText, "1850-01-01 00:00:00"},
      {"timestamptz before the common era", ServerForm::kZonedTimestamp,
       "0044-03-15 12:00:00+00 BC", StoredValue::Storage::kText, "0044-03-15 12:00:00+00 BC"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives in the loop body, so it is still there when the value's bytes are compared below.
    std::string scratch;
    const StoredValue value = ReadServerValue(c.form, c.text, scratch);
    EXPECT_EQ(value.storage, c.storage);
    if (!c.bytes.empty()) {
      EXPECT_EQ(value.bytes, c.bytes);
    }
  }
}

}  // namespace
}  // namespace tableclip
