// Key pages on the MariaDB test server: a table's rows read a page at a time by its primary
// key must be the rows the whole statement gives, in its order, in one snapshot; what the
// key cannot order is read whole.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/odbc/odbc_cursor.h"
#include "tests/odbc/odbc_sources.h"

namespace tableclip {
namespace {

using testing::AdminRun;
using testing::Source;

class OdbcKeyPagesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = testing::MissingFor(Source::kMariaDb);
    if (!missing.empty()) GTEST_SKIP() << missing;
  }

  // Table `name` made anew with `ddl` (the column list and options after it) and `rows`
  // ("(1, 'a'), (2, 'b')"); the reader may read it.
  static void MakeTable(const std::string& name, const std::string& ddl, const std::string& rows) {
    AdminRun(Source::kMariaDb, "DROP TABLE IF EXISTS " + name);
    AdminRun(Source::kMariaDb, "CREATE TABLE " + name + " " + ddl);
    if (!rows.empty()) AdminRun(Source::kMariaDb, "INSERT INTO " + name + " VALUES " + rows);
    AdminRun(Source::kMariaDb, "GRANT SELECT ON tableclip_test." + name + " TO reader@localhost");
  }

  // A cursor on `sql` as the reader, `rows_per_chunk` rows a chunk, keeping one chunk.
  static std::unique_ptr<OdbcCursor> Cursor(const std::string& sql, int rows_per_chunk) {
    return std::make_unique<OdbcCursor>(
        OdbcTarget{u"SHOP", testing::ReaderConnection(Source::kMariaDb)}, sql,
        OdbcCursor::Limits{rows_per_chunk, 1});
  }
};

// A row's values, "1|a", bytes in hex.
std::string RowText(OdbcCursor& cursor, std::int64_t rec_no) {
  std::string text;
  for (std::size_t field = 0; field < cursor.Columns().size(); ++field) {
    if (field > 0) text += '|';
    const StoredValue value = cursor.Value(rec_no, static_cast<int>(field));
    switch (value.storage) {
      case StoredValue::Storage::kNull:
        text += "NULL";
        break;
      case StoredValue::Storage::kInteger:
        text += std::to_string(value.integer);
        break;
      case StoredValue::Storage::kReal:
        text += std::to_string(value.real);
        break;
      case StoredValue::Storage::kText:
        text += value.bytes;
        break;
      case StoredValue::Storage::kBlob:
        text += "x'";
        for (const char c : value.bytes) {
          char hex[3];
          std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
          text += hex;
        }
        text += "'";
        break;
    }
  }
  return text;
}

// Every row, from the first on, one a line.
std::string AllRows(OdbcCursor& cursor) {
  std::string text;
  for (std::int64_t rec_no = 1; cursor.Fetch(rec_no); ++rec_no)
    text += RowText(cursor, rec_no) + "\n";
  return text;
}

TEST_F(OdbcKeyPagesTest, PagesGiveTheWholeStatementsRowsAcrossEveryBoundary) {
  const struct {
    const char* name;
    const char* table;
    std::string ddl;
    std::string rows;
    std::string select;  // the statement read in pages
  } cases[] = {
      {"texts that look alike, in the binary collation's order", "kp_alike",
       "(k VARCHAR(10) PRIMARY KEY, v INTEGER)",
       "('a', 1), (CONCAT('a', CHAR(9)), 2), ('A', 3), ('b', 4), ('', 5), ('é', 6), "
       "(CONCAT('e', _utf8mb4 0xCC81), 7), ('😀', 8), ('a a', 9), ('ａ', 10)",
       "select * from kp_alike.db"},
      {"texts in a collation that ignores case", "kp_nocase",
       "(k VARCHAR(10) COLLATE utf8mb4_general_ci PRIMARY KEY, v INTEGER)",
       "('a', 1), ('B', 2), ('c', 3), ('Ö', 4), (CONCAT('a', CHAR(9)), 5), ('ß', 6), "
       "('Z', 7), ('y', 8)",
       "select v, k from kp_nocase.db"},
      {"a key of two columns whose first parts repeat, under an alias", "kp_pairs",
       "(a INTEGER, b VARCHAR(5), v INTEGER, PRIMARY KEY (a, b))",
       "(2, 'b', 1), (1, 'y', 2), (1, 'x', 3), (3, '', 4), (1, 'z', 5), (2, 'a', 6), "
       "(-1, 'q', 7), (2, 'B', 8)",
       "select p.v, p.b, p.a from kp_pairs.db as p"},
      {"unsigned keys past what a signed integer holds", "kp_unsigned",
       "(k BIGINT UNSIGNED PRIMARY KEY, v INTEGER)",
       "(18446744073709551615, 1), (0, 2), (9223372036854775808, 3), "
       "(9223372036854775807, 4), (1, 5), (18446744073709551614, 6)",
       "select * from kp_unsigned.db"},
      {"bytes, with zeros", "kp_bytes", "(k VARBINARY(8) PRIMARY KEY, v INTEGER)",
       "(x'00', 1), (x'0000', 2), (x'ff', 3), (x'61', 4), (x'', 5), (x'6100', 6), (x'60ff', 7)",
       "select * from kp_bytes.db"},
      {"negative integers, written out of order", "kp_signed",
       "(k INTEGER PRIMARY KEY, v VARCHAR(5))",
       "(7, 'g'), (-5, 'a'), (0, 'c'), (-1, 'b'), (2147483647, 'z'), (-2147483648, 'm')",
       "select * from kp_signed.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable(c.table, c.ddl, c.rows);
    // The same rows read whole: any WHERE keeps a statement from being read in pages.
    const auto whole = Cursor(c.select + " where 1 = 1", 1024);
    EXPECT_FALSE(whole->ReadsKeyPages());
    const std::string expected = AllRows(*whole);
    whole->EndRead();
    EXPECT_GT(expected.size(), 20u);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < expected.size();) {
      const std::size_t end = expected.find('\n', at);
      lines.push_back(expected.substr(at, end - at));
      at = end + 1;
    }
    const auto last = static_cast<std::int64_t>(lines.size());
    for (const int rows_per_chunk : {1, 2, 3}) {
      SCOPED_TRACE(rows_per_chunk);
      const auto paged = Cursor(c.select, rows_per_chunk);
      EXPECT_TRUE(paged->ReadsKeyPages());
      EXPECT_EQ(AllRows(*paged), expected);
      // Backwards, one chunk kept: each is read again from the key before it.
      std::string back;
      for (std::int64_t rec_no = last; rec_no >= 1; --rec_no) {
        if (paged->Fetch(rec_no)) back = RowText(*paged, rec_no) + "\n" + back;
      }
      EXPECT_EQ(back, expected);
      // Far ahead at once: the key before the row is found on the server.
      const auto jumped = Cursor(c.select, rows_per_chunk);
      for (const std::int64_t rec_no : {last, std::int64_t{3}, last - 1}) {
        ASSERT_TRUE(jumped->Fetch(rec_no)) << rec_no;
        EXPECT_EQ(RowText(*jumped, rec_no), lines[static_cast<std::size_t>(rec_no - 1)]) << rec_no;
      }
      EXPECT_FALSE(jumped->Fetch(last + 1));
      // A table read is dropped once its reads end.
      paged->EndRead();
      jumped->EndRead();
    }
    AdminRun(Source::kMariaDb, std::string("DROP TABLE ") + c.table);
  }
}

TEST_F(OdbcKeyPagesTest, EveryPageSeesTheReadsSnapshotWhileAnotherSessionWrites) {
  std::string rows;
  for (int k = 1; k <= 40; ++k) rows += (k > 1 ? ", (" : "(") + std::to_string(k) + ", 'old')";
  MakeTable("kp_snap", "(k INTEGER PRIMARY KEY, v VARCHAR(10))", rows);
  const auto cursor = Cursor("select * from kp_snap.db", 4);
  ASSERT_TRUE(cursor->ReadsKeyPages());
  ASSERT_TRUE(cursor->Fetch(1));
  // In pages not read yet: rows changed, gone, and new ones between and before the keys.
  AdminRun(Source::kMariaDb, "UPDATE kp_snap SET v = 'new' WHERE k IN (1, 6, 23, 40)");
  AdminRun(Source::kMariaDb, "DELETE FROM kp_snap WHERE k IN (9, 30)");
  AdminRun(Source::kMariaDb, "INSERT INTO kp_snap VALUES (0, 'new'), (41, 'new'), (-3, 'new')");
  std::string expected;
  for (int k = 1; k <= 40; ++k) expected += std::to_string(k) + "|old\n";
  EXPECT_EQ(AllRows(*cursor), expected);
  cursor->EndRead();

  EXPECT_TRUE(cursor->BeginRead()) << "the next read sees the writes";
  const std::string now = AllRows(*cursor);
  EXPECT_EQ(now.substr(0, 25), "-3|new\n0|new\n1|new\n2|old\n");
  EXPECT_NE(now.find("8|old\n10|old\n"), std::string::npos);
  EXPECT_EQ(now.substr(now.size() - 14), "40|new\n41|new\n");
  cursor->EndRead();
  AdminRun(Source::kMariaDb, "DROP TABLE kp_snap");
}

// Tables and statements whose order no key gives: read whole, in the server's order, which
// a read in key pages would change.
TEST_F(OdbcKeyPagesTest, WhatTheKeyDoesNotOrderIsReadWhole) {
  const struct {
    const char* name;
    const char* table;
    std::string ddl;
    std::string rows;
    std::string select;
    std::string expected;
  } cases[] = {
      {"no key: the rows as stored", "kp_none", "(k INTEGER, v VARCHAR(5))",
       "(3, 'c'), (1, 'a'), (2, 'b')", "select * from kp_none.db", "3|c\n1|a\n2|b\n"},
      {"a key on a table stored in the order of writing", "kp_aria",
       "(k INTEGER PRIMARY KEY, v VARCHAR(5)) ENGINE=Aria", "(3, 'c'), (1, 'a'), (2, 'b')",
       "select * from kp_aria.db", "3|c\n1|a\n2|b\n"},
      {"a table in partitions, read one after another", "kp_parts",
       "(k INTEGER PRIMARY KEY, v VARCHAR(5)) PARTITION BY HASH (k) PARTITIONS 2",
       "(3, 'c'), (1, 'a'), (2, 'b')", "select * from kp_parts.db", "2|b\n1|a\n3|c\n"},
      {"an index of the columns asked for, scanned in its own order", "kp_index",
       "(k INTEGER PRIMARY KEY, v VARCHAR(5), INDEX (v))", "(3, 'a'), (1, 'c'), (2, 'b')",
       "select v, k from kp_index.db", "a|3\nb|2\nc|1\n"},
      {"a key ordered by its members' numbers", "kp_enum",
       "(k ENUM('c', 'b', 'a') PRIMARY KEY, v VARCHAR(5))", "('a', 'a'), ('c', 'c'), ('b', 'b')",
       "select * from kp_enum.db", "c|c\nb|b\na|a\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MakeTable(c.table, c.ddl, c.rows);
    const auto cursor = Cursor(c.select, 1);
    EXPECT_FALSE(cursor->ReadsKeyPages());
    EXPECT_EQ(AllRows(*cursor), c.expected);
    cursor->EndRead();
    AdminRun(Source::kMariaDb, std::string("DROP TABLE ") + c.table);
  }
}

}  // namespace
}  // namespace tableclip
