// The ODBC engine against real data sources: MariaDB and PostgreSQL servers the tests
// start, SQLite files they make, each through its own driver. Every copy is held to the
// same rows read from a SQLite table file by the SQLite engine.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/base/errors.h"
#include "platform/query/query.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"
#include "tests/odbc/odbc_sources.h"
#include "tests/odbc/test_tables.h"
#include "tests/support/data_set_lines.h"
#include "tests/support/database_error.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

namespace fs = std::filesystem;
using testing::AdminRun;
using testing::DatabaseErrorOf;
using testing::LinesToEnd;
using testing::OdbcAlias;
using testing::ReaderConnection;
using testing::RowsText;
using testing::Source;

using testing::kCustomerRows;
using testing::TableFiles;
using testing::WalkLines;

// The reader's connection to `source`'s copy of the tables.
std::string TablesOn(Source source) {
  if (source == Source::kSqlite) return ReaderConnection(source, "", TableFiles() / "customer.db");
  return ReaderConnection(source);
}

// The field names and every record's texts of the query. The names in lower case: a
// server may have folded them (PostgreSQL's customer has custno).
std::string CopyOf(TQuery& query) {
  query.Open();
  std::string text;
  for (int i = 0; i < query.FieldCount(); ++i)
    text += Utf16ToUtf8(query.Fields(i).FieldName()) + "|";
  for (char& c : text) c = AsciiToLower(c);
  return text + "\n" + RowsText(query);
}

class OdbcSourceTest : public ::testing::TestWithParam<Source> {
 protected:
  void SetUp() override {
    const std::string missing = testing::MissingFor(GetParam());
    if (!missing.empty()) GTEST_SKIP() << missing;
  }
};

TEST_P(OdbcSourceTest, CopiesEqualTheTableFilesCopies) {
  const std::string connection = TablesOn(GetParam());
  testing::TempDir config;
  const AliasSettings files = testing::AliasTo(config, "FILES", TableFiles());
  const struct {
    const char* name;
    std::u16string sql;
    int rows_per_chunk;
    const char* file;  // of the table, for SQLite through its driver
  } cases[] = {
      {"the generated customers, chunk by chunk", u"select * from customer.db order by CustNo", 64,
       "customer.db"},
      // In the table's own order: on MariaDB read in pages by its key.
      {"the generated customers as the table holds them", u"select * from customer.db", 64,
       "customer.db"},
      {"some of their columns under an alias, the key last",
       u"select c.City, c.CustNo from customer.db c", 100, "customer.db"},
      {"a join, in one chunk",
       u"select c.CustNo, c.City from customer.db c where c.CustNo < 1100 order by c.CustNo", 1024,
       "customer.db"},
      {"kinds, NULLs, quotes, line breaks and Japanese", u"select * from kinds.db order by id", 3,
       "kinds.db"},
      {"memos past the block's buffers, among short ones", u"select * from memos.db order by id", 4,
       "memos.db"},
      {"the same, two to a block", u"select * from memos.db order by id", 2, "memos.db"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // SQLite through its driver reads each table from its own file.
    const OdbcAlias on(GetParam() == Source::kSqlite
                           ? ReaderConnection(Source::kSqlite, "", TableFiles() / c.file)
                           : connection);
    TQuery expected(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
    expected.SetAliasSettings(files);
    expected.SetDatabaseName(u"FILES");
    expected.SQL().Add(c.sql);
    const auto query = on.Query(c.sql, c.rows_per_chunk);
    const std::string copy = CopyOf(*query);
    EXPECT_EQ(copy, CopyOf(expected));
    EXPECT_GT(copy.size(), 100u);
    // Walked back from the end: the chunks left behind are read again.
    query->First();
    EXPECT_EQ(copy.substr(copy.find('\n') + 1), RowsText(*query));
    // The copy to the end, from the first record and from one inside the second chunk,
    // past the chunks the cache holds: the same lines as the table file's walk makes.
    for (const int from : {1, c.rows_per_chunk + 2}) {
      SCOPED_TRACE(from);
      expected.First();
      expected.MoveBy(from - 1);
      const std::string lines = WalkLines(expected);
      query->First();
      query->MoveBy(from - 1);
      const std::optional<std::string> copied = LinesToEnd(*query);
      // The PostgreSQL driver binds every column: its rows are copied past the cache.
      if (GetParam() == Source::kPostgresql) {
        ASSERT_TRUE(copied);
      }
      if (copied) {
        EXPECT_EQ(*copied, lines);
        EXPECT_TRUE(query->Eof());
      }
      // Then back to the records the copy read past.
      query->First();
      query->MoveBy(from - 1);
      EXPECT_EQ(WalkLines(*query), lines);
    }
  }
}

TEST_P(OdbcSourceTest, ErrorsNameTheDataSourceAndTheDriversDiagnostic) {
  const std::string connection = TablesOn(GetParam());
  const OdbcAlias alias(connection);
  const auto query = alias.Query(u"select * from missing_table.db");
  const std::string message = Utf16ToUtf8(DatabaseErrorOf([&] { query->Open(); }));
  const std::string expected = "エイリアス 'SHOP' のデータソース '" + connection +
                               "' にテーブル 'missing_table' がありません: [";
  EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  EXPECT_FALSE(query->Active());
}

// A statement that would write is refused by the session, even for a user who may write.
TEST_P(OdbcSourceTest, NothingIsWrittenWhateverTheStatement) {
  const Source source = GetParam();
  testing::TempDir copy;
  fs::copy_file(TableFiles() / "kinds.db", copy.path() / "kinds.db");
  const std::string connection =
      source == Source::kSqlite    ? ReaderConnection(source, "", copy.path() / "kinds.db")
      : source == Source::kMariaDb ? ReaderConnection(source, "UID=root;")
                                   : ReaderConnection(source, "", {}, "tableclip_admin");
  const OdbcAlias alias(connection);
  const auto count = [&] {
    if (source != Source::kSqlite) return testing::AdminQuery(source, "SELECT count(*) FROM kinds");
    const OdbcAlias reader(connection);
    const auto query = reader.Query(u"select count(*) from kinds.db");
    query->Open();
    return std::vector<std::string>{RowsText(*query)};
  };
  const std::vector<std::string> before = count();
  for (const std::u16string sql : {u"delete from kinds.db", u"update kinds set id = 5"}) {
    SCOPED_TRACE(Utf16ToUtf8(sql));
    const auto query = alias.Query(sql);
    const std::string message = Utf16ToUtf8(DatabaseErrorOf([&] { query->Open(); }));
    const std::string expected = "エイリアス 'SHOP' のデータソース '" + connection + "' で";
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  }
  EXPECT_EQ(count(), before);
  EXPECT_EQ(before, std::vector<std::string>{"4"});
}

INSTANTIATE_TEST_SUITE_P(Sources, OdbcSourceTest,
                         ::testing::Values(Source::kMariaDb, Source::kPostgresql, Source::kSqlite),
                         [](const auto& info) { return testing::SourceName(info.param); });

// The reads see one state while other sessions write: servers, whose readers never block
// a writer.
class OdbcServerTest : public OdbcSourceTest {};

TEST_P(OdbcServerTest, EachReadSeesOneStateWhileAnotherSessionWrites) {
  const Source source = GetParam();
  AdminRun(source, "DROP TABLE IF EXISTS snap");
  AdminRun(source, "CREATE TABLE snap (n INTEGER, v VARCHAR(10))");
  std::string values;
  for (int n = 1; n <= 40; ++n) values += (n > 1 ? ", (" : "(") + std::to_string(n) + ", 'old')";
  AdminRun(source, "INSERT INTO snap VALUES " + values);
  AdminRun(source, source == Source::kMariaDb
                       ? "GRANT SELECT ON tableclip_test.snap TO reader@localhost"
                       : "GRANT SELECT ON snap TO reader");
  const OdbcAlias alias(ReaderConnection(source));
  const auto query = alias.Query(u"select n, v from snap.db order by n", 10);
  // One chunk kept: going back runs the statement again, in the same read.
  query->SetCacheLimits(10, 1);
  query->Open();
  AdminRun(source, "UPDATE snap SET v = 'new' WHERE n IN (1, 35)");
  AdminRun(source, "INSERT INTO snap VALUES (41, 'new')");
  // Row 35 is in a chunk not read yet, row 1 in one read again: both as before the write.
  for (const std::int64_t rec_no : {35, 1}) {
    query->SetRecNo(rec_no);
    std::string row;
    query->Fields(1).AppendAsString(row);
    EXPECT_EQ(row, "old") << rec_no;
  }
  query->Last();
  EXPECT_EQ(query->RecNo(), 40);
  query->EndRead();

  query->First();
  EXPECT_EQ(RowsText(*query).substr(0, 9), "1|new; 2|") << "the next read sees the write";
  EXPECT_EQ(query->RecNo(), 41);
  // A table in use waits for its reads to end before it can be dropped.
  query->Close();
  AdminRun(source, "DROP TABLE snap");
}

// The record count, made on a connection of its own, is given for the state the reads see.
TEST_P(OdbcServerTest, CountsInTheBackgroundTheStateTheReadsSee) {
  const Source source = GetParam();
  const OdbcAlias alias(TablesOn(source));
  const auto query = alias.Query(u"select CustNo from customer.db", 100);
  query->Open();
  EXPECT_EQ(query->RecordCount(), -1) << "no count for the first rows alone";
  query->SetRecNo(150);
  // Other tests write to the servers meanwhile: a count made in another state than the
  // reads' is not given, and a read that sees the change counts again.
  std::int64_t count = -1;
  for (int i = 0; i < 2000 && count < 0; ++i) {
    count = query->RecordCount();
    if (count >= 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (i % 20 == 19) {
      query->EndRead();
      query->SetRecNo(150);
    }
  }
  EXPECT_EQ(count, kCustomerRows);
  EXPECT_LT(query->KnownRecordCount(), kCustomerRows) << "counted without fetching the rows";
}

TEST_P(OdbcServerTest, AServerThatWentAwayFailsTheReadAndTheNextOneConnectsAgain) {
  const Source source = GetParam();
  const OdbcAlias alias(ReaderConnection(source, "", {}, "goner"));
  const auto query = alias.Query(u"select CustNo from customer.db order by CustNo", 100);
  query->Open();
  query->EndRead();
  if (source == Source::kMariaDb) {
    for (const std::string& id : testing::AdminQuery(
             source, "SELECT ID FROM information_schema.PROCESSLIST WHERE USER = 'goner'")) {
      AdminRun(source, "KILL CONNECTION " + id);
    }
  } else {
    AdminRun(source,
             "SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity WHERE usename = "
             "'goner'");
  }
  const std::string message = Utf16ToUtf8(DatabaseErrorOf([&] { query->SetRecNo(150); }));
  const std::string expected = "エイリアス 'SHOP' のデータソース '";
  EXPECT_EQ(message.substr(0, expected.size()), expected);
  EXPECT_NE(message.find("' との接続が切れました: ["), std::string::npos) << message;
  query->EndRead();
  query->SetRecNo(150);
  EXPECT_EQ(query->RecNo(), 150) << "a new connection";
}

INSTANTIATE_TEST_SUITE_P(Servers, OdbcServerTest,
                         ::testing::Values(Source::kMariaDb, Source::kPostgresql),
                         [](const auto& info) { return testing::SourceName(info.param); });

// A scan of a table past a quarter of the server's buffers may start where the last one
// stopped (a synchronized scan); the statement the cursor runs again to read rows behind
// it must give them in the order they came.
TEST(OdbcPostgresql, RowsReadAgainComeAsBeforeAfterAScanStoppedHalfWay) {
  const std::string missing = testing::MissingFor(Source::kPostgresql);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const Source source = Source::kPostgresql;
  AdminRun(source, "DROP TABLE IF EXISTS wide");
  // About 45 MB, past a quarter of the default 128 MB of buffers.
  AdminRun(source,
           "CREATE TABLE wide AS SELECT g AS n, repeat('x', 200) AS pad "
           "FROM generate_series(1, 200000) g");
  AdminRun(source, "GRANT SELECT ON wide TO reader");
  const OdbcAlias alias(ReaderConnection(source));
  const auto query = alias.Query(u"select n from wide.db");
  // Only the chunk of the current row is kept: going back runs the statement again.
  query->SetCacheLimits(1024, 1);
  query->Open();
  const std::string first = query->Fields(0).AsString();
  query->MoveBy(30000);
  query->First();
  EXPECT_EQ(query->Fields(0).AsString(), first);
  query->Close();
  AdminRun(source, "DROP TABLE wide");
}

// A copy to the end of more rows than the parts of the blocks it fetches into hold at
// once: every row once, in order, NULLs and values longer than their buffers among them,
// and the walk goes on from where the copy ended.
TEST(OdbcPostgresql, ACopyToTheEndPastEveryPartOfTheBlocksIsTheWalksText) {
  const std::string missing = testing::MissingFor(Source::kPostgresql);
  if (!missing.empty()) GTEST_SKIP() << missing;
  const Source source = Source::kPostgresql;
  AdminRun(source, "DROP TABLE IF EXISTS many");
  AdminRun(source,
           "CREATE TABLE many AS SELECT g AS n, CASE WHEN g % 7 = 0 THEN NULL "
           "WHEN g % 1000 = 1 THEN repeat('長', 1000) ELSE repeat('x', g % 50) END AS memo "
           "FROM generate_series(1, 20000) g");
  AdminRun(source, "GRANT SELECT ON many TO reader");
  const OdbcAlias alias(ReaderConnection(source));
  const auto walked = alias.Query(u"select * from many.db order by n");
  walked->Open();
  const std::string lines = WalkLines(*walked);
  const auto query = alias.Query(u"select * from many.db order by n");
  query->Open();
  const std::optional<std::string> copied = LinesToEnd(*query);
  ASSERT_TRUE(copied);
  EXPECT_EQ(*copied, lines);
  // Back 1,500 records from the last, into the chunks the copy left in the cache.
  EXPECT_TRUE(query->Eof());
  query->MoveBy(-1500);
  std::size_t at = 0;
  for (int line = 0; line < 20000 - 1501; ++line) at = lines.find("\r\n", at) + 2;
  EXPECT_EQ(WalkLines(*query), lines.substr(at));
  // Their reads hold the table until they end.
  query->Close();
  walked->Close();
  AdminRun(source, "DROP TABLE many");
}

// Under a locale of another character set the PostgreSQL driver gives its 8-bit texts in
// that set (EUC-JP here): the texts are fetched as UTF-16 there, and stay as they are.
TEST(OdbcPostgresql, TextsStayAsTheyAreUnderALocaleOfAnotherCharacterSet) {
  const std::string missing = testing::MissingFor(Source::kPostgresql);
  if (!missing.empty()) GTEST_SKIP() << missing;
  testing::TempDir locales;
  const std::string made = "localedef -i ja_JP -f EUC-JP '" +
                           (locales.path() / "ja_JP.EUC-JP").string() + "' >/dev/null 2>&1";
  if (std::system(made.c_str()) != 0) {
    GTEST_SKIP() << "no EUC-JP locale: localedef and the package locales are needed";
  }
  // This process only (ctest runs each test in one of its own).
  setenv("LOCPATH", locales.path().c_str(), 1);
  setenv("LC_ALL", "ja_JP.EUC-JP", 1);
  testing::TempDir config;
  TQuery expected(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
  expected.SetAliasSettings(testing::AliasTo(config, "FILES", TableFiles()));
  expected.SetDatabaseName(u"FILES");
  expected.SQL().Add(u"select * from kinds.db order by id");
  const OdbcAlias alias(ReaderConnection(Source::kPostgresql));
  const auto query = alias.Query(u"select * from kinds.db order by id");
  const std::string copy = CopyOf(*query);
  EXPECT_EQ(copy, CopyOf(expected));
  EXPECT_NE(copy.find("ワイド"), std::string::npos);
}

TEST(OdbcAlias, ErrorsOfTheConnectionSayWhatIsWrong) {
  const struct {
    const char* name;
    std::string connection;
    std::string message;  // its start: the driver's diagnostic follows
  } cases[] = {
      {"a password in the alias", "DSN=shop_mariadb;PWD={secret;x}",
       "エイリアス 'SHOP' の接続文字列 (connection) にパスワードは書けません. パスワードは"
       "データソース (DSN) の設定かドライバーの設定ファイルに書くか, 統合認証を使ってください"},
      {"an unknown DSN", "DSN=no_such_shop",
       "エイリアス 'SHOP' の ODBC データソース 'no_such_shop' が見つかりません: [IM002] "},
      {"a driver not registered", "Driver={No Such Driver};Database=shop",
       "エイリアス 'SHOP' の ODBC ドライバー 'No Such Driver' が見つかりません: [01000] "},
      {"a driver whose library is missing", "Driver=/nonexistent/libnone.so;Database=shop",
       "エイリアス 'SHOP' の ODBC ドライバー '/nonexistent/libnone.so' が見つかりません: [01000] "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::MissingFor(Source::kSqlite);  // the tests' own driver manager settings
    const OdbcAlias alias(c.connection);
    const auto query = alias.Query(u"select * from customer.db");
    const std::string message = Utf16ToUtf8(DatabaseErrorOf([&] { query->Open(); }));
    EXPECT_EQ(message.substr(0, c.message.size()), c.message) << message;
  }
}

TEST(OdbcAlias, AFailedLoginNamesTheUser) {
  const struct {
    Source source;
    std::string extra;
    std::string user;
  } cases[] = {
      {Source::kMariaDb, "UID=nobody_here;", "nobody_here"},
      {Source::kPostgresql, "Username=clerk;", "clerk"},  // clerk needs a password
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::SourceName(c.source));
    if (const std::string missing = testing::MissingFor(c.source); !missing.empty()) {
      GTEST_SKIP() << missing;
    }
    std::string connection = ReaderConnection(c.source);
    // The reader's user replaced by the one that cannot log in.
    for (const char* key : {"Username=reader;"}) {
      if (const auto at = connection.find(key); at != std::string::npos) {
        connection.erase(at, std::string(key).size());
      }
    }
    connection += c.extra;
    const OdbcAlias alias(connection);
    const auto query = alias.Query(u"select * from customer.db");
    const std::string message = Utf16ToUtf8(DatabaseErrorOf([&] { query->Open(); }));
    const std::string expected = "エイリアス 'SHOP' のデータソース '" + connection +
                                 "' でユーザー '" + c.user + "' の認証に失敗しました: [";
    EXPECT_EQ(message.substr(0, expected.size()), expected) << message;
  }
}

}  // namespace
}  // namespace tableclip
