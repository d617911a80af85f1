#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "platform/errors.h"
#include "platform/query/query.h"
#include "record_text/string_lists.h"
#include "record_text/utf.h"
#include "tests/postgresql/test_server.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using testing::AdminRun;
using testing::RowsText;
using testing::ScratchSchema;

// A TQuery on alias SHOP, which names the test server through `connection`.
struct ServerAlias {
  testing::TempDir config;
  AliasSettings settings;

  explicit ServerAlias(const std::string& connection) {
    settings.config_file = config.path() / "aliases.ini";
    std::ofstream(settings.config_file)
        << "[SHOP]\ndriver = postgresql\nconnection = " << connection << "\n";
  }
  std::unique_ptr<TQuery> Query(const std::u16string& sql, int rows_per_chunk = 1024) const {
    auto query = std::make_unique<TQuery>();
    query->SetAliasSettings(settings);
    query->SetDatabaseName(u"SHOP");
    query->SQL().Add(sql);
    query->SetCacheLimits(rows_per_chunk, std::size_t{64} << 20);
    return query;
  }
};

// The record count once the background count has it (-1 after 20 s).
std::int64_t AwaitCount(TDataSet& d) {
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
  query->SetRecNo(150);
  EXPECT_EQ(AwaitCount(*query), 30000);
  EXPECT_LT(query->KnownRecordCount(), 30000) << "counted without fetching the rows";
  query->EndRead();

  AdminRun("INSERT INTO query_count.t VALUES (30001)");
  query->First();
  EXPECT_EQ(AwaitCount(*query), 30001);
}

TEST(ServerQuery, ErrorsOfTheServerReachTheDataSet) {
  const ServerAlias alias("host=/nonexistent/socket-dir dbname=shop");
  const auto query = alias.Query(u"select * from customer.db");
  try {
    query->Open();
    ADD_FAILURE() << "opened";
  } catch (const EDatabaseError& error) {
    EXPECT_TRUE(Utf16ToUtf8(error.Message())
                    .starts_with("エイリアス 'SHOP' のサーバー '/nonexistent/socket-dir:5432/shop' "
                                 "に接続できません: "))
        << Utf16ToUtf8(error.Message());
  }
  EXPECT_FALSE(query->Active());
}

// The lines of the current record and every one after it, as the copy's walk writes
// them: record by record through the fields.
std::string WalkLines(TDataSet& d) {
  std::string text;
  DelimitedLine line;
  line.SetDelimiter('\t');
  for (bool more = !d.IsEmpty(); more; more = (d.Next(), !d.Eof())) {
    line.Clear();
    for (int i = 0; i < d.FieldCount(); ++i) {
      line.AddField([&](std::string& out) { d.Fields(i).AppendAsString(out); });
    }
    text += line.Line();
    text += "\r\n";
  }
  return text;
}

// The same lines made in pieces on four threads, or nullopt when the data set has no
// faster way.
std::optional<std::string> PieceLines(TDataSet& d) {
  std::string text;
  const bool made = d.AppendLinesToEnd('\t', [&](std::string_view piece, std::int64_t) {
    text += piece;
    return true;
  });
  if (!made) return std::nullopt;
  return text;
}

TEST(ServerQuery, PiecesGiveWhatTheWalkGives) {
  const ScratchSchema schema(
      "query_pieces",
      "CREATE TABLE t AS SELECT g AS n, CASE WHEN g % 7 = 0 THEN NULL ELSE 'name \"' || g || "
      "E'\"\t' END AS name, repeat(E'x\r\ny ', g % 50) AS notes, g / 3.0::float8 AS price, "
      "timestamp '2026-12-21 07:05:09' + g * interval '1 hour' AS stamp, "
      "decode(to_hex(g), 'escape') AS raw FROM generate_series(1, 2500) g");
  const ServerAlias alias(schema.Connection());
  for (const int per_chunk : {1, 7, 1024}) {
    for (const std::int64_t from : {1, 2, 1500, 2500}) {
      SCOPED_TRACE(std::to_string(per_chunk) + " rows a chunk, from " + std::to_string(from));
      const auto walked = alias.Query(u"select * from t.db order by n", per_chunk);
      walked->Open();
      walked->SetRecNo(from);
      const std::string expected = WalkLines(*walked);
      const auto pieces = alias.Query(u"select * from t.db order by n", per_chunk);
      pieces->SetCopyThreads(4);
      pieces->Open();
      pieces->SetRecNo(from);
      const std::optional<std::string> made = PieceLines(*pieces);
      ASSERT_TRUE(made.has_value());
      EXPECT_TRUE(*made == expected);
      EXPECT_EQ(made->size(), expected.size());
      // Left where the walk leaves the cursor.
      EXPECT_EQ(pieces->RecNo(), walked->RecNo());
      EXPECT_TRUE(pieces->Eof());
    }
  }
}

TEST(ServerQuery, AFailureInTheMiddleOfThePiecesReachesTheCaller) {
  const ScratchSchema schema("query_pieces_fail",
                             "CREATE TABLE t AS SELECT g AS n FROM generate_series(1, 3000) g");
  const ServerAlias alias(schema.Connection());
  std::u16string messages[2];
  for (const int threads : {1, 4}) {
    // The server fails on row 2000, in a chunk well after the first.
    const auto query = alias.Query(u"select 1 / (n - 2000) from t.db", 100);
    query->SetCopyThreads(threads);
    query->Open();
    try {
      if (!PieceLines(*query)) WalkLines(*query);
      FAIL() << "no failure";
    } catch (const EDatabaseError& e) {
      messages[threads == 1 ? 0 : 1] = e.Message();
    }
  }
  EXPECT_FALSE(messages[0].empty());
  EXPECT_EQ(messages[1], messages[0]);
}

}  // namespace
}  // namespace tableclip
