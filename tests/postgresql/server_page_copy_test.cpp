// The copy to the end of a table's whole scan, read by several sessions at once, each a
// range of pages, against the walk through the one cursor: tables of rows from empty to
// kilobytes wide with holes left by deleted rows and rows moved by updates, piece sizes
// from one page up, several thread counts. Both give the same bytes; the sessions see the
// read's snapshot, not what was committed after it; statements that are not a table's
// whole scan are left to the walk; a failure in the middle reaches the caller.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "platform/base/errors.h"
#include "platform/query/query.h"
#include "record_text/string_lists.h"
#include "tests/postgresql/server_alias.h"
#include "tests/postgresql/test_server.h"
#include "tests/support/data_set_lines.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using testing::AdminRun;
using testing::LinesToEnd;
using testing::ScratchSchema;
using testing::ServerAlias;
using testing::WalkLines;

// A query on `alias` whose copy to the end runs on `threads` threads in pieces of
// `piece_rows` rows.
std::unique_ptr<TQuery> CopyQuery(const ServerAlias& alias, const std::u16string& sql, int threads,
                                  int piece_rows) {
  auto query = alias.Query(sql, 100);
  query->SetCopyThreads(threads, piece_rows);
  return query;
}

// Rows of every width, NULLs, text that needs quotes, every kind of value, on pages a
// tenth full; then holes (deleted rows) and rows moved to later pages (updated).
constexpr char kRandomTable[] =
    "SELECT setseed(0.21); "
    "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, "
    "CASE WHEN random() < 0.1 THEN NULL ELSE 'name \"' || g || E'\"\\t,' END AS name, "
    "repeat(E'x\\r\\ny \u00e9\u6771 ', (power(random(), 6) * 700)::int) AS notes, "
    "CASE WHEN random() < 0.1 THEN NULL ELSE g / 3.0::float8 END AS price, "
    "timestamp '2026-12-21 07:05:09' + g * interval '1 hour 1 second' AS stamp, "
    "(g % 3 = 0) AS paid, decode(to_hex(g * 7919), 'escape') AS raw, "
    "(g * 1.25)::numeric(12, 2) AS amount "
    "FROM generate_series(1, 1500) g; "
    "DELETE FROM t WHERE random() < 0.15; "
    "UPDATE t SET name = name || '!' WHERE random() < 0.05; "
    "ANALYZE t";

TEST(ServerPageCopy, PagesGiveWhatTheWalkGives) {
  const ScratchSchema schema("page_copy", kRandomTable);
  const ServerAlias alias(schema.Connection());
  const std::u16string statements[] = {u"select * from t.db", u"select amount, notes, n from t.db",
                                       u"SELECT n, n, name FROM t.db -- a comment"};
  for (const std::u16string& sql : statements) {
    const auto walked = CopyQuery(alias, sql, 1, 1024);
    walked->Open();
    const std::string expected = WalkLines(*walked);
    ASSERT_GT(expected.size(), 1000u);
    for (const int piece_rows : {1, 2, 7, 100, 1024}) {
      for (const int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(piece_rows) + " rows a piece, " + std::to_string(threads) +
                     " threads");
        const auto pieces = CopyQuery(alias, sql, threads, piece_rows);
        pieces->Open();
        const std::optional<std::string> made = LinesToEnd(*pieces);
        ASSERT_TRUE(made.has_value());
        EXPECT_TRUE(*made == expected);
        EXPECT_EQ(made->size(), expected.size());
        // Left where the walk leaves the cursor.
        EXPECT_EQ(pieces->RecNo(), walked->RecNo());
        EXPECT_TRUE(pieces->Eof());
      }
    }
  }
}

TEST(ServerPageCopy, TheSessionsSeeTheReadsSnapshot) {
  const ScratchSchema schema("page_copy_snapshot", kRandomTable);
  const ServerAlias alias(schema.Connection());
  const auto walked = CopyQuery(alias, u"select * from t.db", 1, 1024);
  walked->Open();
  const auto pieces = CopyQuery(alias, u"select * from t.db", 4, 10);
  pieces->Open();
  // Committed while both reads run: neither sees it.
  AdminRun(
      "DELETE FROM page_copy_snapshot.t WHERE n % 2 = 0; "
      "INSERT INTO page_copy_snapshot.t (n) SELECT generate_series(5000, 5100)");
  const std::string expected = WalkLines(*walked);
  const std::optional<std::string> made = LinesToEnd(*pieces);
  ASSERT_TRUE(made.has_value());
  EXPECT_TRUE(*made == expected);
}

TEST(ServerPageCopy, WhatIsNotATablesWholeScanIsLeftToTheWalk) {
  const ScratchSchema schema("page_copy_walk",
                             "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, "
                             "repeat('x', 200) AS notes FROM generate_series(1, 300) g; "
                             "CREATE TABLE u AS SELECT g AS n FROM generate_series(1, 3) g; "
                             "CREATE VIEW v AS SELECT n, notes FROM t WHERE n > 2; "
                             "ANALYZE t");
  const ServerAlias alias(schema.Connection());
  struct Case {
    const char16_t* sql;
    std::int64_t from;
  } cases[] = {
      {u"select * from t.db order by n", 1},               // sorted
      {u"select * from t.db where n > 5", 1},              // filtered
      {u"select * from t.db limit 200", 1},                // cut short
      {u"select n + 1, notes from t.db", 1},               // a computed column
      {u"select distinct n from t.db", 1},                 // made unique
      {u"select t.n from t.db, u.db", 1},                  // joined
      {u"select * from v", 1},                             // a view with a filter
      {u"select 1 as n from generate_series(1, 300)", 1},  // no table at all
      {u"select * from t.db", 2},                          // not from the first record
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.sql, c.sql + std::char_traits<char16_t>::length(c.sql)));
    const auto query = CopyQuery(alias, c.sql, 4, 1);
    query->Open();
    query->SetRecNo(c.from);
    EXPECT_FALSE(LinesToEnd(*query).has_value());
  }
}

TEST(ServerPageCopy, AReaderOfSomeColumnsOnlyIsLeftToTheWalk) {
  const ScratchSchema schema("page_copy_columns",
                             "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, "
                             "repeat('x', 200) AS notes FROM generate_series(1, 300) g; "
                             "ANALYZE t");
  // The column's privilege does not reach ctid, which the ranges need.
  AdminRun(
      "REVOKE SELECT ON page_copy_columns.t FROM reader; "
      "GRANT SELECT (n) ON page_copy_columns.t TO reader");
  const ServerAlias alias(schema.Connection());
  const auto query = CopyQuery(alias, u"select n from t.db", 4, 1);
  query->Open();
  EXPECT_FALSE(LinesToEnd(*query).has_value());
  EXPECT_EQ(WalkLines(*query).size(), 1392u);  // "1\r\n" to "300\r\n"
}

TEST(ServerPageCopy, AFailureInTheMiddleReachesTheCaller) {
  const ScratchSchema schema("page_copy_fail",
                             "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, "
                             "repeat('x', 300) AS notes FROM generate_series(1, 3000) g; "
                             "ANALYZE t");
  const ServerAlias alias(schema.Connection() + " application_name=page_copy_fail");
  const auto query = CopyQuery(alias, u"select * from t.db", 3, 1);
  query->Open();
  std::int64_t taken = 0;
  // After the first piece every session of the copy ends, as when the server goes away.
  EXPECT_THROW(query->AppendLinesToEnd(LineFormat::kTabs,
                                       [&](std::string_view, std::int64_t records) {
                                         if (taken == 0) {
                                           AdminRun(
                                               "SELECT pg_terminate_backend(pid, 10000) FROM "
                                               "pg_stat_activity WHERE application_name = "
                                               "'page_copy_fail'");
                                         }
                                         taken += records;
                                         return true;
                                       }),
               EDatabaseError);
  EXPECT_GT(taken, 0);
  EXPECT_LT(taken, 3000);
  // The next read connects again and copies it all.
  query->Close();
  query->Open();
  const std::optional<std::string> made = LinesToEnd(*query);
  ASSERT_TRUE(made.has_value());
  EXPECT_EQ(std::count(made->begin(), made->end(), '\n'), 3000);
}

// Attached as a child of the copied table while the copy runs, a table adds no row to it;
// another program's change of the child, waiting for its lock, keeps no session of the
// copy waiting, nor does the copy keep it waiting.
TEST(ServerPageCopy, AChildAttachedDuringTheCopyAddsNothingAndWaitsForNothing) {
  using Connection = std::unique_ptr<PGconn, decltype(&PQfinish)>;
  const auto connect = [] {
    Connection connection(PQconnectdb(testing::ServerConnection("tableclip_admin").c_str()),
                          &PQfinish);
    EXPECT_EQ(PQstatus(connection.get()), CONNECTION_OK);
    return connection;
  };
  // The error of `sql` on `connection` ("" when it succeeds); every result of a command
  // sent earlier when `sql` is null.
  const auto run = [](PGconn* connection, const char* sql) {
    if (sql && PQsendQuery(connection, sql) != 1) return std::string(PQerrorMessage(connection));
    std::string error;
    while (PGresult* result = PQgetResult(connection)) {
      const ExecStatusType status = PQresultStatus(result);
      if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        error += PQresultErrorMessage(result);
      }
      PQclear(result);
    }
    return error;
  };
  // The bound only keeps a run that goes wrong from waiting for good.
  constexpr char kDetach[] =
      "SET lock_timeout = '10s'; "
      "ALTER TABLE page_copy_child.other NO INHERIT page_copy_child.t";
  struct Case {
    const char* name;
    int detach_at;      // the piece after which the child is detached, or -1
    bool detach_waits;  // another program holds the child's lock, the detach waits for it
  } cases[] = {
      {"attached, then detached", 20, false},
      {"attached, another program's detach waiting", -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ScratchSchema schema(
        "page_copy_child",
        "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, repeat('x', 200) AS notes "
        "FROM generate_series(1, 3000) g; "
        "CREATE TABLE other WITH (fillfactor = 10) AS SELECT -g AS n, repeat('y', 200) AS notes "
        "FROM generate_series(1, 3000) g; ANALYZE t");
    const ServerAlias alias(schema.Connection());
    const auto walked = CopyQuery(alias, u"select * from t.db", 1, 1024);
    walked->Open();
    const std::string expected = WalkLines(*walked);
    const Connection holder = connect();
    const Connection detacher = connect();
    const auto query = CopyQuery(alias, u"select * from t.db", 3, 10);
    query->Open();
    std::string made;
    int piece = 0;
    const bool copied = query->AppendLinesToEnd(LineFormat::kTabs, [&](std::string_view text,
                                                                       std::int64_t) {
      made += text;
      if (piece == 0) {
        EXPECT_EQ(
            run(detacher.get(), "ALTER TABLE page_copy_child.other INHERIT page_copy_child.t"), "");
      }
      if (piece == 0 && c.detach_waits) {
        EXPECT_EQ(run(holder.get(), "BEGIN; LOCK TABLE page_copy_child.other IN ACCESS SHARE MODE"),
                  "");
        EXPECT_EQ(PQsendQuery(detacher.get(), kDetach), 1);
        // Until the detach waits for the lock.
        for (std::string waiting; waiting != "1";) {
          PGresult* result = PQexec(holder.get(),
                                    "SELECT count(*) FROM pg_locks WHERE NOT granted AND "
                                    "relation = 'page_copy_child.other'::regclass");
          waiting = PQntuples(result) == 1 ? PQgetvalue(result, 0, 0) : "";
          PQclear(result);
        }
      }
      if (piece == c.detach_at) {
        EXPECT_EQ(run(detacher.get(), kDetach), "");
      }
      ++piece;
      return true;
    });
    EXPECT_TRUE(copied);
    EXPECT_GT(piece, 40);
    EXPECT_EQ(std::count(made.begin(), made.end(), '\n'), 3000);
    EXPECT_TRUE(made == expected);
    if (c.detach_waits) {
      EXPECT_EQ(run(holder.get(), "COMMIT"), "");
      EXPECT_EQ(run(detacher.get(), nullptr), "");
    }
  }
}

// A role of its own that may have one session only: the read's. The copy has no other
// and is left to the walk, which reads every row.
TEST(ServerPageCopy, AServerThatGivesNoFurtherSessionLeavesTheCopyToTheWalk) {
  const ScratchSchema schema("page_copy_lone",
                             "CREATE TABLE t WITH (fillfactor = 10) AS SELECT g AS n, "
                             "repeat('x', 200) AS notes FROM generate_series(1, 300) g; "
                             "ANALYZE t");
  struct LoneRole {
    LoneRole() {
      AdminRun(
          "CREATE ROLE page_copy_lone LOGIN CONNECTION LIMIT 1; "
          "GRANT USAGE ON SCHEMA page_copy_lone TO page_copy_lone; "
          "GRANT SELECT ON page_copy_lone.t TO page_copy_lone");
    }
    ~LoneRole() { AdminRun("DROP OWNED BY page_copy_lone; DROP ROLE page_copy_lone"); }
  };
  const LoneRole role;
  const ServerAlias alias(
      testing::ServerConnection("page_copy_lone", "options='-c search_path=page_copy_lone'"));
  // One read only: the session of one that has ended may still count for the limit.
  const auto query = CopyQuery(alias, u"select * from t.db", 8, 1);
  query->Open();
  EXPECT_FALSE(LinesToEnd(*query).has_value());
  const std::string walked = WalkLines(*query);
  EXPECT_EQ(std::count(walked.begin(), walked.end(), '\n'), 300);
}

}  // namespace
}  // namespace tableclip
