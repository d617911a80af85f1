/*
 * Opens TQuery data sets on a server alias and checks what a user of the data set sees: field
 * names, rows, record counts and errors. The tests that change a table do so through AdminRun, in
 * another session, and then call EndRead and First, because an open read goes on showing its old
 * state. AwaitCount polls for the counts, which arrive in the background.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "platform/base/errors.h"
#include "platform/query/query.h"
#include "record_text/utf.h"
#include "tests/postgresql/server_alias.h"
#include "tests/postgresql/test_server.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using testing::AdminRun;
using testing::RowsText;
using testing::ScratchSchema;
using testing::ServerAlias;

// The record count once the background count has it (-1 after 20 s).
std::int64_t AwaitCount(TDataSet& d) {
  // RecordCount is negative until the count is in; 2000 waits of 10 ms make up the 20 s.
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t count = d.RecordCount();
    if (count >= 0) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

TEST(ServerQuery, AServerAliasOpensLikeATableFileAlias) {
  const ServerAlias alias(testing::ServerConnection());
  const auto query = alias.Query(u"select * from customer.db order by CustNo");
  query->Open();
  std::u16string names;
  for (int i = 0; i < query->FieldCount(); ++i) names += query->Fields(i).FieldName() + u"|";
  EXPECT_EQ(names, u"custno|company|city|notes|");
  EXPECT_EQ(RowsText(*query),
            "1221|Kato Trading|Sendai|; 1231|山田　商店|Osaka,Kita|say \"hi\"; 1351|Blue||a\r\nb");
}

TEST(ServerQuery, AChangeShowsAtTheNextRead) {
  const ScratchSchema schema("query_change",
                             "CREATE TABLE t (n int); INSERT INTO t VALUES (1), (2)");
  const ServerAlias alias(schema.Connection());
  const auto query = alias.Query(u"select n from t.db order by n");
  query->Open();
  EXPECT_EQ(RowsText(*query), "1; 2");
  AdminRun("UPDATE query_change.t SET n = 5 WHERE n = 1");
  // First alone goes back to the first record of the same read; it takes EndRead before it to see
  // the 5.
  query->First();
  EXPECT_EQ(RowsText(*query), "1; 2") << "the read that ran before the change";
  query->EndRead();
  query->First();
  EXPECT_EQ(RowsText(*query), "2; 5");
}

TEST(ServerQuery, CountsInTheBackgroundTheStateTheReadsSee) {
  const ScratchSchema schema("query_count",
                             "CREATE TABLE t AS SELECT g AS n FROM generate_series(1, 30000) g");
  const ServerAlias alias(schema.Connection());
  const auto query = alias.Query(u"select n from t.db", 100);
  query->Open();
  EXPECT_EQ(query->RecordCount(), -1) << "no count for the first rows alone";
  // Moving on to record 150 is what calls for a count; the open by itself left it at -1.
  query->SetRecNo(150);
  EXPECT_EQ(AwaitCount(*query), 30000);
  EXPECT_LT(query->KnownRecordCount(), 30000) << "counted without fetching the rows";
  query->EndRead();

  AdminRun("INSERT INTO query_count.t VALUES (30001)");
  query->First();
  // The 30000 counted before must not be given again: the new read sees the added row.
  EXPECT_EQ(AwaitCount(*query), 30001);
}

TEST(ServerQuery, ErrorsOfTheServerReachTheDataSet) {
  // The directory does not exist, so connecting fails without any server. The string names no
  // port, and the message shows libpq's default, 5432.
  const ServerAlias alias("host=/nonexistent/socket-dir dbname=shop");
  const auto query = alias.Query(u"select * from customer.db");
  try {
    query->Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& error) {
    EXPECT_TRUE(Utf16ToUtf8(error.Message())
                    .starts_with("エイリアス 'SHOP' のサーバー '/nonexistent/socket-dir:5432/shop' "
                                 "に接続できません ("))
        << Utf16ToUtf8(error.Message());
  }
  // A failed Open must not leave the query half open.
  EXPECT_FALSE(query->Active());
}

// A database whose encoding is SQL_ASCII holds bytes in no encoding at all: it is read,
// each byte that is not part of well-formed UTF-8 shown as U+FFFD, the rest as it is.
TEST(ServerQuery, ASqlAsciiDatabaseReadsWithEachStrayByteReplaced) {
  // Clears away what a run that broke off may have left, as CREATE DATABASE fails on an existing
  // name.
  AdminRun("DROP DATABASE IF EXISTS tableclip_ascii");
  // Sent by itself because CREATE DATABASE cannot run in a transaction block, which several
  // statements in one string would form. An encoding other than the template's needs template0.
  AdminRun("CREATE DATABASE tableclip_ascii ENCODING 'SQL_ASCII' LOCALE 'C' TEMPLATE template0");
  AdminRun(
      "CREATE TABLE t (n int, \"na\xFFme\" text, code char(4), wide varchar(10)); "
      "INSERT INTO t VALUES (1, E'a\\xFFb', E'\\x82\\xA0', E'\\xE6\\x9D'), "
      "(2, '\xC3\xA9\xE6\x9D\xB1', 'ok', NULL); "
      "GRANT SELECT ON t TO reader",
      "tableclip_ascii");
  {
    const ServerAlias alias(testing::ServerConnection("reader", "dbname=tableclip_ascii"));
    for (const char16_t* sql : {u"select * from t.db order by n", u"select * from t.db"}) {
      SCOPED_TRACE(Utf16ToUtf8(sql));
      const auto query = alias.Query(sql);
      query->Open();
      EXPECT_EQ(query->Fields(1).FieldName(), u"na\uFFFDme");
      // The bytes 82 A0 give two U+FFFD, but E6 9D, a three-byte character cut short, gives one.
      // The blanks that pad char(4) do not show. The literal is split before b, which would
      // otherwise be read as another digit of the hex escape.
      EXPECT_EQ(RowsText(*query),
                "1|a\xEF\xBF\xBD"
                "b|\xEF\xBF\xBD\xEF\xBF\xBD|\xEF\xBF\xBD; 2|\xC3\xA9\xE6\x9D\xB1|ok|");
    }
  }
  // FORCE ends sessions still connected to the database, which would otherwise make the drop fail.
  AdminRun("DROP DATABASE tableclip_ascii WITH (FORCE)");
}

}  // namespace
}  // namespace tableclip
