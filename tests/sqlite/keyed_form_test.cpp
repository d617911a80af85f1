/*
 * Checks which statements can be rewritten to carry the rowid as their first column, and that the
 * rewritten text reads the same rows. Each case holds a statement naming its table as T.db; the
 * test swaps in the real table name, prepares that plain statement and hands it to KeyedForm with
 * the original text. An empty result means the statement must stay as it is. Where there is a
 * keyed form, both it and its keys-only variant are run and compared with the plain statement
 * through Rows.
 */
#include "platform/sqlite/keyed_form.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

#include "platform/query/local_sql.h"

namespace tableclip {
namespace {

// Rows of `sql` on `db`, "a|b" each, joined by "; "; the first `skip` columns left out,
// and all after the first `take` of the others.
std::string Rows(sqlite3* db, const std::string& sql, int skip, int take = 1000) {
  sqlite3_stmt* statement = nullptr;
  // The error comes back as text, so a rewritten statement that does not compile shows up as a
  // readable mismatch in the comparison.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
    return std::string("error: ") + sqlite3_errmsg(db);
  }
  // The keyed forms filter on "_rowid_ >= ?1", and the lowest 64-bit value lets every row through.
  // Left unbound, ?1 would be NULL and no row would match. A plain statement has no parameter, so
  // the bind fails there and its result is ignored.
  sqlite3_bind_int64(statement, 1, INT64_MIN);
  std::string rows;
  while (sqlite3_step(statement) == SQLITE_ROW) {
    if (!rows.empty()) rows += "; ";
    // With skip 1 the key column is left out; with skip 0 and take 1 only the key is kept.
    for (int i = skip; i < sqlite3_column_count(statement) && i < skip + take; ++i) {
      if (i > skip) rows += '|';
      const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
      rows += text ? text : "NULL";
    }
  }
  sqlite3_finalize(statement);
  return rows;
}

TEST(KeyedForm, OnlyAStatementOfOneTablesColumnsIsKeyed) {
  // In customer, id is not a primary key, so rowids follow insertion: rowid 1 holds id 3. Reading
  // by rowid gives names c, a, b, while the index by_name would give a, b, c, which is why a
  // select of name alone must not be keyed. In shadow an ordinary column takes the name rowid, so
  // the key has to be spelled _rowid_.
  const char* const kSchema =
      "CREATE TABLE customer (id INTEGER, name TEXT);"
      "INSERT INTO customer VALUES (3, 'c'), (1, 'a'), (2, 'b');"
      "CREATE INDEX by_name ON customer (name);"
      "CREATE TABLE shadow (rowid TEXT, v TEXT); INSERT INTO shadow VALUES ('x', 'y');"
      "CREATE TABLE keyless (k TEXT PRIMARY KEY, v TEXT) WITHOUT ROWID;"
      "CREATE VIEW seen AS SELECT * FROM customer;";
  const struct {
    const char* name;
    std::string sql;       // its only table reference is "T.db"
    const char* table;     // the table T.db means
    std::string expected;  // the keyed form, or empty
  } cases[] = {
      {"all columns", "select * from T.db", "customer",
       "select \"customer\"._rowid_, * from \"customer\" WHERE \"customer\"._rowid_ >= ?1 ORDER "
       "BY \"customer\"._rowid_"},
      {"some columns, an alias, ALL", "SELECT ALL id, name FROM T.db AS c", "customer",
       "SELECT ALL c._rowid_, id, name FROM \"customer\" AS c WHERE c._rowid_ >= ?1 ORDER BY "
       "c._rowid_"},
      {"columns an index holds", "select name from T.db", "customer", ""},
      {"a quoted alias, a comment and a semicolon", "select c.* from T.db \"c\" -- all\n;",
       "customer",
       "select \"c\"._rowid_, c.* from \"customer\" \"c\" WHERE \"c\"._rowid_ >= ?1 ORDER BY "
       "\"c\"._rowid_"},
      {"a column named rowid", "select * from T.db", "shadow",
       "select \"shadow\"._rowid_, * from \"shadow\" WHERE \"shadow\"._rowid_ >= ?1 ORDER BY "
       "\"shadow\"._rowid_"},
      {"DISTINCT", "select distinct name from T.db", "customer", ""},
      {"an aggregate", "select count(*) from T.db", "customer", ""},
      {"an expression", "select id + 1 from T.db", "customer", ""},
      {"a window function", "select sum(id) over () from T.db", "customer", ""},
      {"a WHERE", "select * from T.db where id > 1", "customer", ""},
      {"an ORDER BY", "select * from T.db order by name", "customer", ""},
      {"a LIMIT", "select * from T.db limit 2", "customer", ""},
      {"a compound", "select * from T.db union all select 9, 'z'", "customer", ""},
      {"a subquery around it", "select * from (select * from T.db)", "customer", ""},
      {"WITH first", "with x as (select 1) select * from T.db", "customer", ""},
      {"a table without rowid", "select * from T.db", "keyless", ""},
      {"a view", "select * from T.db", "seen", ""},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr), SQLITE_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t begin = c.sql.find("T.db");
    // The reference is the half-open range [begin, end): in "select * from T.db" it is 14 to 18.
    const std::size_t end = begin + 4;
    const std::string plain = c.sql.substr(0, begin) + QuoteIdentifier(c.table) + c.sql.substr(end);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, plain.c_str(), -1, &statement, nullptr), SQLITE_OK)
        << sqlite3_errmsg(db);
    const KeyedStatement form = KeyedForm(db, c.sql, begin, end, c.table, statement);
    const std::string& keyed = form.keyed;
    // The statement has to live until KeyedForm returns, and must be finalized before
    // sqlite3_close, which refuses to close a connection with open statements.
    sqlite3_finalize(statement);
    EXPECT_EQ(keyed, c.expected);
    // Its rows are the statement's, in rowid order.
    if (!keyed.empty()) {
      // Without a "--" find returns npos and substr keeps the whole text.
      EXPECT_EQ(Rows(db, keyed, 1), Rows(db, plain.substr(0, plain.find("--")), 0));
      // The keys alone are the keyed form's first column.
      EXPECT_EQ(Rows(db, form.keys_only, 0), Rows(db, keyed, 0, 1));
    }
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace tableclip
