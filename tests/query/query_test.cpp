/*
 * Runs TQuery from end to end over real SQLite files in temporary directories. A query goes from
 * alias to directory, from the file named in the SQL to a table in it, and then to rows read
 * through a cache of limited size. The tests cover the field kinds and texts that come out, the
 * error message for each bad input, and what happens when other connections hold or change the
 * file. Many set very small cache limits before Open, so that moving back makes the query read
 * rows again instead of finding them in memory. Others compare the directory before and after,
 * since reading must leave no trace there.
 */
#include "platform/query/query.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <thread>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/engines/engine_factory.h"
#include "record_text/utf.h"
#include "tests/support/database_error.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

namespace fs = std::filesystem;
using testing::DatabaseErrorOf;
using testing::MakeDatabase;
using testing::TempDir;

// A data directory behind alias DATA, and queries over it.
struct DataDir {
  TempDir data;
  TempDir config;
  // Built from the two directories above, so it has to stay declared after them: members are
  // initialised in the order of their declaration.
  AliasSettings settings = testing::AliasTo(config, "DATA", data.path());

  // Goes through PathFromUtf8 because names such as 顧客.db are UTF-8 here, which a path built
  // straight from a narrow string need not assume on every platform.
  fs::path File(const std::string& name) const { return data.path() / PathFromUtf8(name); }

  // Hands back a query that is set up but not open, so a test can still change cache limits, copy
  // threads or the alias name before calling Open.
  std::unique_ptr<TQuery> Query(const std::u16string& sql) const {
    auto query =
        std::make_unique<TQuery>(u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment());
    query->SetAliasSettings(settings);
    query->SetDatabaseName(u"DATA");
    query->SQL().Add(sql);
    return query;
  }
};

// RowsText, as UTF-16 for the expectations written that way.
std::u16string Rows(TDataSet& d) { return Utf8ToUtf16(testing::RowsText(d)); }

std::u16string FieldNames(TDataSet& d) {
  std::u16string names;
  for (int i = 0; i < d.FieldCount(); ++i) {
    if (i > 0) names += u'|';
    names += d.Fields(i).FieldName();
  }
  return names;
}

TEST(Query, OpensTheSampleThroughTheBuiltInAlias) {
  TempDir config;
  AliasSettings settings;
  settings.config_file = config.path() / "aliases.ini";  // absent
  // Takes just the built-in sample directory from the environment. The alias file stays one that
  // does not exist, so aliases set up on the machine running the test cannot change the result.
  settings.builtin_dbdemos = AliasSettings::FromEnvironment().builtin_dbdemos;
  TQuery query{u"Query1", MakeQueryEngine, QuerySettings::FromEnvironment()};
  query.SetAliasSettings(settings);
  query.SetDatabaseName(u"DBDEMOS");
  query.SQL().Add(u"select * from customer.db");
  query.Open();
  EXPECT_EQ(FieldNames(query),
            u"CustNo|Company|Addr1|City|State|Zip|Country|Phone|Contact|LastInvoiceDate|Credit|"
            u"Notes");
  EXPECT_EQ(query.Fields(0).AsString(), "1001");
  EXPECT_EQ(query.Fields(1).AsString(), "Blue Heron Outfitters");
  EXPECT_EQ(query.Fields(9).DataType(), FieldKind::kDateTime);
  EXPECT_EQ(query.Fields(10).DataType(), FieldKind::kCurrency);
  EXPECT_EQ(query.Fields(11).DataType(), FieldKind::kWideMemo);
  // Its Japanese is in wide columns: the same on every system code page.
  for (const int wide : {1, 2, 3, 4, 6, 8}) {
    SCOPED_TRACE(wide);
    EXPECT_EQ(query.Fields(wide).DataType(), FieldKind::kWideString);
  }
  // From record 1 to record 6: field indexes count from 0, record numbers from 1.
  query.MoveBy(5);
  EXPECT_EQ(query.Fields(1).AsString(), "山並商事株式会社");
  EXPECT_EQ(query.Fields(11).AsString(), "年末に請求書を送付");
  query.Last();
  EXPECT_EQ(query.RecNo(), 36);
}

// A file stands for the table named after its stem, compared without regard to case, or for its
// only table whatever that is called. In the first case "other" is created first and must still
// lose to "customer".
TEST(Query, ResolvesTheTableAFileNames) {
  const struct {
    const char* name;
    std::map<std::string, std::string> files;  // file name -> SQL that builds it
    std::u16string sql;
    // Fields are joined by '|' and rows by "; ", so "1|Ann; 2|Bo" is two rows of two fields.
    std::u16string expected;
  } cases[] = {
      {"table named after the stem",
       {{"customer.db",
         "CREATE TABLE other (x); INSERT INTO other VALUES (0);"
         "CREATE TABLE customer (id INTEGER, name NVARCHAR(9));"
         "INSERT INTO customer VALUES (1, 'Ann'), (2, 'Bo');"}},
       u"select * from customer.db",
       u"1|Ann; 2|Bo"},
      {"stem matched ignoring case",
       {{"Orders.DB",
         "CREATE TABLE items (x); CREATE TABLE orders (id INTEGER);"
         "INSERT INTO orders VALUES (7);"}},
       u"select * from Orders.DB",
       u"7"},
      {"the only table",
       {{"data.db", "CREATE TABLE things (id INTEGER); INSERT INTO things VALUES (3);"}},
       u"SELECT id FROM data.db",
       u"3"},
      {"quoted file name with a space",
       {{"my table.db",
         "CREATE TABLE \"my table\" (id INTEGER); INSERT INTO \"my table\" VALUES (5);"}},
       u"select * from \"my table.db\" where id = 5",
       u"5"},
      {"alias and qualified columns",
       {{"customer.db",
         "CREATE TABLE customer (id INTEGER, name NVARCHAR(9));"
         "INSERT INTO customer VALUES (1, 'Ann'), (2, 'Bo');"}},
       u"select c.name, c.id from customer.db c where c.id > 1",
       u"Bo|2"},
      {"columns qualified by the table's name",
       {{"customer.db",
         "CREATE TABLE customer (id INTEGER, name NVARCHAR(9));"
         "INSERT INTO customer VALUES (1, 'Ann'), (2, 'Bo');"}},
       u"select customer.name from customer.db where customer.id = 1",
       u"Ann"},
      {"two files in one statement",
       {{"a.db",
         "CREATE TABLE a (id INTEGER, name NVARCHAR(5)); INSERT INTO a VALUES (1, 'x'), (2, 'y');"},
        {"b.db", "CREATE TABLE b (id INTEGER, n INTEGER); INSERT INTO b VALUES (2, 20);"}},
       u"select a.name, b.n from a.db join b.db on a.id = b.id",
       u"y|20"},
      {"the same file twice",
       {{"t.db", "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2);"}},
       u"select x.id, y.id from t.db x, t.db y where x.id < y.id",
       u"1|2"},
      {"a quoted alias right after the file",
       {{"customer.db",
         "CREATE TABLE customer (id INTEGER, name NVARCHAR(9));"
         "INSERT INTO customer VALUES (1, 'Ann'), (2, 'Bo');"}},
       u"select \"c\".name from customer.db\"c\" where \"c\".id = 2",
       u"Bo"},
      {"a statement without table files", {}, u"select 6 * 7 as answer", u"42"},
      {"SQL over several lines of text",
       {{"t.db", "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2);"}},
       u"select id\nfrom t.db\norder by id desc",
       u"2; 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new directory for every case, so that no file of an earlier case can be found by a later
    // one.
    DataDir dir;
    for (const auto& [file, sql] : c.files) MakeDatabase(dir.File(file), sql);
    auto query = dir.Query(c.sql);
    query->Open();
    EXPECT_EQ(Rows(*query), c.expected);
  }
}

TEST(Query, OpensAndCopiesThroughAnAliasPathClimbingAboveTheRoot) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"),
               "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2), (3);");
  // From the alias file's directory up past the root, where the system stays, and back
  // down to the data.
  const fs::path& from = dir.config.path();
  std::string climb;
  // The distance counts the root as a component too: /tmp/x has three, so six "../" are written.
  // The extra ones stay at the root, because the parent of the root is the root itself.
  for (auto n = std::distance(from.begin(), from.end()) + 3; n > 0; --n) climb += "../";
  // The stream is a temporary, closed at the end of this statement, so the alias file is complete
  // before the query reads it. The relative path drops the root, which lets it follow the climb.
  std::ofstream(dir.settings.config_file)
      << "[DATA]\npath = " << climb << Utf8FromPath(dir.data.path().relative_path()) << "\n";
  auto query = dir.Query(u"select * from t.db");
  // Pieces of one record on two threads: the copy reads through connections of its own.
  query->SetCopyThreads(2, 1);
  query->Open();
  EXPECT_EQ(Rows(*query), u"1; 2; 3");
  query->First();
  std::string copied;
  // The pieces are joined in the order they arrive, so the comparison below also fails if the two
  // threads' output comes out of record order.
  EXPECT_TRUE(query->AppendLinesToEnd(LineFormat::kTabs, [&](std::string_view piece, std::int64_t) {
    copied += piece;
    return true;
  }));
  EXPECT_EQ(copied, "1\r\n2\r\n3\r\n");
}

// SQLite keeps a text that does not convert, such as 'abc' in an INTEGER column, as text. The
// declared type therefore promises nothing about a stored value, and the field must show what is
// there instead of failing or giving zero.
TEST(Query, StoredValueNotOfItsColumnsKindGivesItsStoredText) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"),
               "CREATE TABLE t (n INTEGER, d DATE, b BOOLEAN, m MONEY);"
               "INSERT INTO t VALUES ('abc', 'not a date', 'maybe', 'lots');");
  auto query = dir.Query(u"select * from t.db");
  query->Open();
  EXPECT_EQ(Rows(*query), u"abc|not a date|maybe|lots");
}

TEST(Query, FieldKindsComeFromDeclaredTypesOrTheFirstValue) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"),
               "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, n INTEGER, raw, "
               "price DECIMAL(10,2), big NUMERIC(30,2));"
               "INSERT INTO t (n, raw, price, big) VALUES (1, 'x', 1.5, 2);");
  auto query = dir.Query(
      u"select id, n, raw, price, big, n + 1, n * 0.5, 'text', x'00', null, n as renamed "
      u"from t.db");
  query->Open();
  // In the order of the select list. Precision decides between the two decimal kinds:
  // DECIMAL(10,2) gives kBcd, NUMERIC(30,2) kFmtBcd. Expressions have no declared type and go by
  // their value, so n + 1 is kLargeInt, while a renamed plain column keeps its INTEGER. The
  // untyped column raw is kBlob although it holds the text 'x'; the literal 'text' is kWideMemo.
  const FieldKind expected[] = {
      FieldKind::kAutoInc, FieldKind::kInteger,  FieldKind::kBlob,    FieldKind::kBcd,
      FieldKind::kFmtBcd,  FieldKind::kLargeInt, FieldKind::kFloat,   FieldKind::kWideMemo,
      FieldKind::kBlob,    FieldKind::kWideMemo, FieldKind::kInteger,
  };
  ASSERT_EQ(query->FieldCount(), 11);
  for (int i = 0; i < 11; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(query->Fields(i).DataType(), expected[i]);
  }
  EXPECT_EQ(query->Fields(10).FieldName(), u"renamed");
}

TEST(Query, JapaneseNamesAndTextComeThroughAsUtf16) {
  DataDir dir;
  MakeDatabase(dir.File("顧客.db"),
               "CREATE TABLE 顧客 (会社名 NVARCHAR(20));"
               "INSERT INTO 顧客 VALUES ('山並商事'), (NULL);");
  auto query = dir.Query(u"select * from 顧客.db");
  query->Open();
  EXPECT_EQ(FieldNames(*query), u"会社名");
  // The NULL in the second row comes out as empty text, hence nothing after the separator.
  EXPECT_EQ(Rows(*query), u"山並商事; ");
}

// Expected messages may name files of the data directory: $D stands for it.
std::u16string Expand(std::string message, const fs::path& dir) {
  // Puts the directory in place of the first "$D" until none is left, so a message may name it
  // more than once: "$D/t.db" with /tmp/x becomes /tmp/x/t.db.
  for (std::size_t at; (at = message.find("$D")) != std::string::npos;) {
    std::size_t length = 2;
    std::string with = dir.string();
#ifdef _WIN32
    // A name inside it, as Windows writes it.
    if (message.compare(at, 3, "$D/") == 0) {
      length = 3;
      with += '\\';
    }
#endif
    message.replace(at, length, with);
  }
  return Utf8ToUtf16(message);
}

// Binary mode keeps Windows from changing line ends inside a database image. An existing file is
// replaced, and the stream closes before the function returns.
void WriteBytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

std::string ReadBytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#ifndef _WIN32  // Windows' file systems have no FIFOs
// ASSERT_EQ needs a function returning void, and its failure leaves this helper alone, not the
// test that called it.
void MakeFifo(const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }
#endif

// Ids run from 1 to 2000 without gaps, so in id order a row's id is also its record number. The
// text is the id padded with zeros to 100 digits: it sorts as the numbers do, and it makes the
// table fill many pages.
constexpr const char* kRows2000 =
    "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000)"
    "INSERT INTO t SELECT i, printf('%0100d', i) FROM n;";

TEST(Query, BadInputGivesAClearError) {
  using Setup = std::function<void(const DataDir&)>;
  // A valid file shared by many cases. The ones that add a bad side file capture it by reference
  // and run it first, so that the table file itself gives no cause for the error.
  const Setup customer = [](const DataDir& d) {
    MakeDatabase(d.File("customer.db"),
                 "CREATE TABLE customer (id INTEGER); INSERT INTO customer VALUES (1);");
  };
  const struct {
    const char* name;
    Setup setup;
    std::u16string database;
    std::u16string sql;
    // The whole expected message, with $D for the data directory.
    std::string message;
  } bad[] = {
      {"unknown alias", customer, u"NOPE", u"select * from customer.db",
       "エイリアス 'NOPE' が見つかりません"},
      {"table file missing", customer, u"DATA", u"select * from nothere.db",
       "テーブルファイル 'nothere.db' がエイリアス 'DATA' のディレクトリ '$D' にありません"},
      {"table file is a directory",
       [](const DataDir& d) { fs::create_directory(d.File("dir.db")); }, u"DATA",
       u"select * from dir.db",
       "テーブルファイル '$D/dir.db' は通常のファイルではありません (ディレクトリ)"},
#ifndef _WIN32  // no FIFOs, no /dev/null to link to
      {"table file is a FIFO", [](const DataDir& d) { MakeFifo(d.File("customer.db")); }, u"DATA",
       u"select * from customer.db",
       "テーブルファイル '$D/customer.db' は通常のファイルではありません (名前付きパイプ)"},
      {"table file is a device",
       [](const DataDir& d) { fs::create_symlink("/dev/null", d.File("customer.db")); }, u"DATA",
       u"select * from customer.db",
       "テーブルファイル '$D/customer.db' は通常のファイルではありません (デバイス)"},
#endif
#ifndef _WIN32
      {"FIFO named as the journal beside a valid table",
       [&customer](const DataDir& d) {
         customer(d);
         // Opening a FIFO for reading normally waits for a writer. The kind of file has to be
         // checked before it is opened, or this case would hang instead of failing.
         MakeFifo(d.File("customer.db-journal"));
       },
       u"DATA", u"select * from customer.db",
       "テーブルファイルに付くファイル '$D/customer.db-journal' は通常のファイルではありません "
       "(名前付きパイプ)"},
      {"FIFO named as the WAL",
       [&customer](const DataDir& d) {
         customer(d);
         MakeFifo(d.File("customer.db-wal"));
       },
       u"DATA", u"select * from customer.db",
       "テーブルファイルに付くファイル '$D/customer.db-wal' は通常のファイルではありません "
       "(名前付きパイプ)"},
#endif
      {"directory named as the shared-memory file",
       [&customer](const DataDir& d) {
         customer(d);
         fs::create_directory(d.File("customer.db-shm"));
       },
       u"DATA", u"select * from customer.db",
       "テーブルファイルに付くファイル '$D/customer.db-shm' は通常のファイルではありません "
       "(ディレクトリ)"},
#ifndef _WIN32  // symlinks need a privilege there
      {"dangling symlink as the table file",
       [](const DataDir& d) { fs::create_symlink(d.File("gone.db"), d.File("customer.db")); },
       u"DATA", u"select * from customer.db",
       "テーブルファイル 'customer.db' がエイリアス 'DATA' のディレクトリ '$D' にありません"},
#endif
      {"not a SQLite file",
       [](const DataDir& d) { WriteBytes(d.File("t.db"), std::string(8192, 'x')); }, u"DATA",
       u"select * from t.db",
       "テーブルファイル '$D/t.db' は SQLite のデータベースではないか, 壊れています: file is not a "
       "database"},
      {"damaged header",
       [](const DataDir& d) {
         MakeDatabase(d.File("t.db"), kRows2000);
         std::string bytes = ReadBytes(d.File("t.db"));
         // The 16 bytes replaced are the signature every SQLite file starts with. The rest of the
         // file stays intact.
         bytes.replace(0, 16, "garbage garbage!");
         WriteBytes(d.File("t.db"), bytes);
       },
       u"DATA", u"select * from t.db",
       "テーブルファイル '$D/t.db' は SQLite のデータベースではないか, 壊れています: file is not a "
       "database"},
      {"truncated file",
       [](const DataDir& d) {
         MakeDatabase(d.File("t.db"), kRows2000);
         // Cuts the file to 12,288 bytes, while its header and inner pages still refer to pages
         // beyond that.
         fs::resize_file(d.File("t.db"), 3 * 4096);
       },
       u"DATA", u"select * from t.db",
       "テーブルファイル '$D/t.db' は SQLite のデータベースではないか, 壊れています: database disk "
       "image is malformed"},
      {"WAL file whose -wal has lost its -shm",
       [](const DataDir& d) {
         MakeDatabase(d.File("t.db"), "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER);");
         // Closing the last connection removed the real -wal and -shm files. An empty -wal put
         // back alone makes the file look as if changes were still waiting in it, and a reader
         // that may not write cannot build the -shm needed to look them up.
         WriteBytes(d.File("t.db-wal"), "");
       },
       u"DATA", u"select * from t.db",
       "テーブルファイル '$D/t.db' は WAL モードで, 変更の一部が '-wal' ファイルに残っているため, "
       "読み取り専用では開けません"},
      {"several tables, none named after the file",
       [](const DataDir& d) {
         MakeDatabase(d.File("stuff.db"), "CREATE TABLE a (x); CREATE TABLE b (y);");
       },
       u"DATA", u"select * from stuff.db",
       "テーブルファイル '$D/stuff.db' にはテーブルが複数あり, 'stuff' "
       "という名前のテーブルがありません"},
      {"no table at all", [](const DataDir& d) { WriteBytes(d.File("empty.db"), ""); }, u"DATA",
       u"select * from empty.db", "テーブルファイル '$D/empty.db' にはテーブルがありません"},
      {"SQL error", customer, u"DATA", u"select nosuch from customer.db",
       "SQL を実行できません: no such column: nosuch"},
      {"syntax error", customer, u"DATA", u"selec * from customer.db",
       "SQL を実行できません: near \"selec\": syntax error"},
      {"parent directory in a quoted name", customer, u"DATA", u"select * from \"../customer.db\"",
       "テーブルファイル名 '../customer.db' は使えません (ディレクトリの区切りや先頭の '.' "
       "は使えません)"},
      {"absolute path in a quoted name", customer, u"DATA", u"select * from \"/etc/x.db\"",
       "テーブルファイル名 '/etc/x.db' は使えません (ディレクトリの区切りや先頭の '.' "
       "は使えません)"},
      {"a write", customer, u"DATA", u"delete from customer.db",
       "この SQL は実行できません (実行できるのは問い合わせだけです): not authorized"},
      {"attaching another file", customer, u"DATA", u"attach '/tmp/x.db' as x",
       "この SQL は実行できません (実行できるのは問い合わせだけです): not authorized"},
      {"a pragma", customer, u"DATA", u"pragma journal_mode = wal",
       "この SQL は実行できません (実行できるのは問い合わせだけです): not authorized"},
      {"two statements", customer, u"DATA", u"select * from customer.db; select 1",
       "SQL には文を 1 つだけ書いてください"},
      {"empty SQL", customer, u"DATA", u"  -- nothing\n", "SQL が空です"},
      {"run-time error at the first row", customer, u"DATA",
       u"select abs(-9223372036854775807 - 1) from customer.db",
       "SQL を実行できません: integer overflow"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    c.setup(dir);
    auto query = dir.Query(c.sql);
    // Replaces the DATA that the helper has set. Only the unknown alias case gives another name.
    query->SetDatabaseName(c.database);
    // Errors of the first row must surface in Open as well. The last case compiles without
    // complaint and fails when abs is applied to the smallest 64-bit integer, whose positive
    // counterpart does not fit.
    const std::u16string error = DatabaseErrorOf([&] { query->Open(); });
    EXPECT_EQ(error, Expand(c.message, dir.data.path()));
    // A failed Open must leave the query closed, not half open.
    EXPECT_FALSE(query->Active());
  }
}

TEST(Query, FileLockedByAWriterIsNamed) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"), "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1);");
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(tableclip::Utf8FromPath(dir.File("t.db")).c_str(), &writer), SQLITE_OK);
  // An exclusive transaction keeps readers out as well as writers in a file with a rollback
  // journal, so Open cannot get the lock it needs.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  auto query = dir.Query(u"select * from t.db");
  const std::u16string error = DatabaseErrorOf([&] { query->Open(); });
  EXPECT_EQ(error,
            Expand("テーブルファイル '$D/t.db' は他のプログラムが書き込み中のため読めません: "
                   "database is locked",
                   dir.data.path()));
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  // The same query object opens once the lock is gone: the failure before left nothing behind that
  // blocks another try.
  query->Open();
  EXPECT_EQ(Rows(*query), u"1");
}

TEST(Query, DamageFoundDuringTheWalkIsAnErrorNotAnEnd) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"), kRows2000);
  std::string bytes = ReadBytes(dir.File("t.db"));
  const std::size_t page = 4096;
  // Dividing and multiplying by the page size rounds the middle down to a page start: in a file of
  // 55 pages, page index 27 at offset 110,592. One whole page is overwritten and the length stays
  // the same, so the header and the first rows remain readable.
  bytes.replace(bytes.size() / 2 / page * page, page, std::string(page, '\xEE'));
  WriteBytes(dir.File("t.db"), bytes);

  auto query = dir.Query(u"select * from t.db");
  // Open succeeds because the damage lies far behind the first row. It shows when Last walks into
  // the page.
  query->Open();
  EXPECT_EQ(query->Fields(0).AsString(), "1");
  const std::u16string error = DatabaseErrorOf([&] { query->Last(); });
  EXPECT_EQ(error, Expand("テーブルファイル '$D/t.db' は SQLite のデータベースではないか, "
                          "壊れています: database disk image is malformed",
                          dir.data.path()));
  // Had the error been taken for the end of the rows, the records read so far would now count as
  // all of them.
  EXPECT_FALSE(query->AllRecordsKnown());
}

// Names, sizes and modification times of a directory's entries.
std::string Listing(const fs::path& dir) {
  // A directory is iterated in no particular order. The map sorts the entries by name, so two
  // listings of an unchanged directory are equal as strings.
  std::map<std::string, std::string> entries;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    entries[e.path().filename().string()] =
        std::to_string(e.file_size()) + "@" +
        std::to_string(e.last_write_time().time_since_epoch().count());
  }
  std::string text;
  for (const auto& [name, info] : entries) text += name + " " + info + "\n";
  return text;
}

TEST(Query, WritesNothingToTheDirectoryOrTheFile) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"), kRows2000);
  MakeDatabase(dir.File("u.db"), "CREATE TABLE u (id INTEGER); INSERT INTO u VALUES (5);");
  const std::string listing = Listing(dir.data.path());
  const std::string bytes = ReadBytes(dir.File("t.db"));

  // Sorting on a column without an index makes SQLite build the order itself, and any temporary
  // storage for that must stay out of the data directory. The single row of u keeps the join at
  // 2,000 rows.
  auto query = dir.Query(u"select t.id, u.id from t.db join u.db order by t.v desc");
  query->SetCacheLimits(16, 4096);
  query->Open();
  query->Last();
  // The small cache no longer holds the first rows after Last, so this makes the query read a
  // second time before the directory is compared.
  query->SetRecNo(1);
  EXPECT_EQ(query->Fields(0).AsString(), "2000");
  EXPECT_EQ(Listing(dir.data.path()), listing);  // no journal, WAL or shared-memory file
  query->Close();

  EXPECT_EQ(Listing(dir.data.path()), listing);
  EXPECT_EQ(ReadBytes(dir.File("t.db")), bytes);
}

// Names of a directory's entries.
std::string Names(const fs::path& dir) {
  std::string text;
  // Sorted as in Listing, but without sizes and times, which may change while a writer has the
  // file open. A space follows every name, the last included.
  std::map<std::string, int> names;
  for (const fs::directory_entry& e : fs::directory_iterator(dir))
    names[e.path().filename().string()] = 0;
  for (const auto& [name, unused] : names) text += name + " ";
  return text;
}

TEST(Query, WalFileNobodyHasOpenIsReadWithoutItsSideFiles) {
  DataDir dir;
  MakeDatabase(
      dir.File("t.db"),
      "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2);");
  const std::string listing = Listing(dir.data.path());
  // Makes sure of the starting point: the file is still marked as WAL, but its side files went
  // away with the last connection.
  ASSERT_EQ(Names(dir.data.path()), "t.db ");
  auto query = dir.Query(u"select * from t.db");
  query->Open();
  EXPECT_EQ(Rows(*query), u"1; 2");
  // Checked while the query is open, since an ordinary read of a WAL file would create both side
  // files and remove them again on closing.
  EXPECT_EQ(Names(dir.data.path()), "t.db ");
  query->Close();
  EXPECT_EQ(Listing(dir.data.path()), listing);
}

TEST(Query, WalFileInUseIsReadThroughItsWritersFiles) {
  DataDir dir;
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(tableclip::Utf8FromPath(dir.File("t.db")).c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode = WAL; CREATE TABLE t (id INTEGER);"
                         "INSERT INTO t VALUES (1), (2);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The writer stays connected, so its side files exist and the rows may still be in the -wal
  // alone. A reader that looked only at t.db could miss them.
  ASSERT_EQ(Names(dir.data.path()), "t.db t.db-shm t.db-wal ");
  auto query = dir.Query(u"select * from t.db");
  query->Open();
  EXPECT_EQ(Rows(*query), u"1; 2");
  query->Close();
  // The query's close must not take away files the writer is still using.
  EXPECT_EQ(Names(dir.data.path()), "t.db t.db-shm t.db-wal ");
  sqlite3_close(writer);
}

TEST(Query, RowsReadAgainComeFromTheSnapshotTakenAtOpen) {
  DataDir dir;
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(tableclip::Utf8FromPath(dir.File("t.db")).c_str(), &writer), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(writer, (std::string("PRAGMA journal_mode = WAL;") + kRows2000).c_str(),
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // In descending order the row inserted later, 5000, would become record 1, so a lost snapshot
  // shows at once in the first field.
  auto query = dir.Query(u"select id from t.db order by id desc");
  query->SetCacheLimits(16, 4096);
  query->Open();
  query->Last();
  // In WAL mode a writer can commit while a reader keeps its older view, so this succeeds with the
  // query open.
  ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO t VALUES (5000, 'new')", nullptr, nullptr, nullptr),
            SQLITE_OK);
  query->SetRecNo(1);  // dropped from the cache long ago: the statement runs again
  EXPECT_EQ(query->Fields(0).AsString(), "2000");
  query->Close();
  // Closing gives up the old view, and the new Open sees the inserted row.
  query->Open();
  EXPECT_EQ(query->Fields(0).AsString(), "5000");
  query->Close();
  sqlite3_close(writer);
}

TEST(Query, ReopenedRowsAreAFreshSnapshot) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"), "CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1);");
  auto query = dir.Query(u"select count(*) from t.db");
  query->Open();
  EXPECT_EQ(query->Fields(0).AsString(), "1");
  query->Close();
  // Runs its SQL on the file that already exists, adding a second row while the query is closed.
  MakeDatabase(dir.File("t.db"), "INSERT INTO t VALUES (2);");
  query->Open();
  EXPECT_EQ(query->Fields(0).AsString(), "2");
}

TEST(Query, RowsBeyondTheCacheBudgetAreReadAgain) {
  DataDir dir;
  MakeDatabase(dir.File("t.db"), kRows2000);
  auto query = dir.Query(u"select id, v from t.db");
  query->SetCacheLimits(16, 8 * 1024);  // a few chunks of the 2,000 rows
  query->Open();
  query->SetWindowSize(10);

  std::int64_t sum = 0;
  // The sum is 2,001,000 if every row comes by once. A row skipped or given twice where one chunk
  // is dropped and the next is read would change it.
  for (; !query->Eof(); query->Next()) sum += std::stoll(query->Fields(0).AsString());
  EXPECT_EQ(sum, 2000 * 2001 / 2);

  const struct {
    const char* name;
    // With 16 rows to a chunk, record 1024 ends the 64th and record 17 starts the second, the
    // places where an error of one would show.
    std::int64_t rec_no;
  } jumps[] = {{"back to the first", 1},
               {"the middle", 1000},
               {"a chunk's last", 1024},
               {"the last", 2000},
               {"near the start", 17}};
  for (const auto& j : jumps) {
    SCOPED_TRACE(j.name);
    query->SetRecNo(j.rec_no);
    // 100 digits and the terminating zero.
    char expected[101];
    std::snprintf(expected, sizeof expected, "%0100d", static_cast<int>(j.rec_no));
    EXPECT_EQ(query->Fields(0).AsString() + " " + query->Fields(1).AsString(),
              std::to_string(j.rec_no) + " " + expected);
    std::string drawn;
    // Reads a record through the window without moving to it. Its id equals its number, so the
    // expected text needs no lookup.
    query->AppendRecordFieldText(query->WindowFirst(), 0, drawn);
    EXPECT_EQ(drawn, std::to_string(query->WindowFirst()));
  }
}

// The count once the background pass has it, asked as the grid asks it: between reads.
std::int64_t CountOnceKnown(TDataSet& d) {
  d.EndRead();
  // Waits 20 seconds or more in all before giving up. RecordCount is negative as long as the count
  // is unknown, and the -1 returned at the end matches no count a test expects.
  for (int i = 0; i < 20000; ++i) {
    const std::int64_t count = d.RecordCount();
    if (count >= 0) return count;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return -1;
}

TEST(Query, CountsInTheBackgroundAndJumpsToAnyRecord) {
  const struct {
    const char* name;
    std::u16string sql;
  } statements[] = {
      {"rows found again by their rowid", u"select * from t.db"},
      {"rows found again by stepping", u"select id, v from t.db where id > 0"},
  };
  for (const auto& c : statements) {
    SCOPED_TRACE(c.name);
    DataDir dir;
    MakeDatabase(dir.File("t.db"), kRows2000);
    auto query = dir.Query(c.sql);
    query->SetCacheLimits(16, 8 * 1024);
    query->Open();
    query->SetWindowSize(10);
    ASSERT_EQ(CountOnceKnown(*query), 2000);
    // The order jumps back and forth over distances the small cache cannot span, so the targets
    // mostly have to be read anew.
    for (const std::int64_t rec_no : {1999, 17, 1000, 1, 2000, 1024}) {
      SCOPED_TRACE(rec_no);
      query->SetRecNo(rec_no);
      EXPECT_EQ(query->Fields(0).AsString(), std::to_string(rec_no));
    }
    query->Last();
    EXPECT_EQ(query->RecNo(), 2000);
    EXPECT_TRUE(query->Eof());
    // The last window of 10 rows holds records 1991 to 2000.
    EXPECT_EQ(query->WindowFirst(), 1991);
    EXPECT_EQ(query->Fields(0).AsString(), "2000");
    // The window becomes 500 to 509. The current record, 2000, lies below it and is brought to the
    // nearest row inside, which is why RecNo is 509 further down.
    query->ScrollWindowTo(500);
    std::string drawn;
    query->AppendRecordFieldText(509, 0, drawn);
    EXPECT_EQ(drawn, "509");

    // Another program adds rows: counted again for the new state.
    query->EndRead();
    MakeDatabase(dir.File("t.db"), "INSERT INTO t (v) VALUES ('a'), ('b');");
    // The change must not move the cursor: the position is kept, and the rows before it are the
    // same as they were.
    EXPECT_EQ(query->RecNo(), 509);
    EXPECT_EQ(query->Fields(0).AsString(), "509");  // the next read: the change is seen
    EXPECT_EQ(CountOnceKnown(*query), 2002);
    // The new rows got the ids 2001 and 2002, each one above the highest so far, so the last id
    // again equals the count.
    query->Last();
    EXPECT_EQ(query->Fields(0).AsString(), "2002");
  }
}

}  // namespace
}  // namespace tableclip
