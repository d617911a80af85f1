// The copy to the end made in pieces on several threads against the walk on one: random
// tables (keys with gaps small and huge, rows from empty to tens of kilobytes, every
// storage class, text that needs quotes), piece and chunk sizes that put the boundaries
// at every position, from random current records, with and without the count known.
// Both must give the same text, the same progress steps and the same view, and leave
// the same cursor when the clipboard refuses the text. A table file changed in the
// middle of the copy fails it, leaving the clipboard as it was.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include "copy_commands/copy_commands.h"
#include "platform/base/utf8_path.h"
#include "tests/copy_commands/command_fixture.h"

namespace tableclip::testing {
namespace {

std::string RandomText(std::mt19937& random) {
  static const std::string alphabet[] = {"a",  "B", "7",    " ",  ",", "\"", "\t", "\r\n",
                                         "\n", "é", "東京", "　", "x", "y",  "z",  "0"};
  std::uniform_int_distribution<int> kind(0, 99), pick(0, std::size(alphabet) - 1);
  int length = 0;
  const int k = kind(random);
  if (k < 60) {
    length = std::uniform_int_distribution<int>(0, 12)(random);
  } else if (k < 95) {
    length = std::uniform_int_distribution<int>(12, 400)(random);
  } else {
    length = std::uniform_int_distribution<int>(2000, 30000)(random);
  }
  std::string text;
  for (int i = 0; i < length; ++i) text += alphabet[pick(random)];
  // Now and then bytes that are no UTF-8.
  if (kind(random) == 0) text += "\xff\xfe";
  return text;
}

// A table of about `rows` random records into `file`, made from `seed`.
void MakeRandomTable(const std::filesystem::path& file, unsigned seed, int rows) {
  MakeDatabase(file,
               "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company VARCHAR(40), "
               "Notes TEXT, Price REAL, Qty INTEGER, Since DATETIME, Paid BOOLEAN, Data BLOB, "
               "Due DATE);");
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(Utf8FromPath(file).c_str(), &db), SQLITE_OK);
  sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO customer VALUES (?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> percent(0, 99);
  std::int64_t key = std::uniform_int_distribution<std::int64_t>(-3000, 3000)(random);
  for (int i = 0; i < rows; ++i) {
    const int gap = percent(random);
    key += gap < 70   ? 1
           : gap < 97 ? std::uniform_int_distribution<int>(2, 900)(random)
                      : std::int64_t{1} << 40;
    sqlite3_reset(insert);
    sqlite3_bind_int64(insert, 1, key);
    const std::string company = RandomText(random);
    const std::string notes = RandomText(random);
    if (percent(random) < 90) sqlite3_bind_text(insert, 2, company.c_str(), -1, SQLITE_TRANSIENT);
    if (percent(random) < 80)
      sqlite3_bind_text(insert, 3, notes.data(), notes.size(), SQLITE_TRANSIENT);
    const int price = percent(random);
    if (price < 60) {
      sqlite3_bind_double(insert, 4, std::uniform_real_distribution<double>(-1e6, 1e6)(random));
    } else if (price < 70) {
      sqlite3_bind_text(insert, 4, "abc", -1, SQLITE_STATIC);
    } else if (price < 80) {
      sqlite3_bind_int64(insert, 4, percent(random) * 1000);
    }
    if (percent(random) < 90) sqlite3_bind_int64(insert, 5, random() % 2000001 - 1000000);
    const int since = percent(random);
    if (since < 70) {
      const std::string stamp = "20" + std::to_string(10 + percent(random) % 20) + "-0" +
                                std::to_string(1 + percent(random) % 9) + "-1" +
                                std::to_string(percent(random) % 10) + " 0" +
                                std::to_string(percent(random) % 10) + ":15:0" +
                                std::to_string(percent(random) % 10);
      sqlite3_bind_text(insert, 6, stamp.c_str(), -1, SQLITE_TRANSIENT);
    } else if (since < 80) {
      sqlite3_bind_text(insert, 6, "2026-13-40", -1, SQLITE_STATIC);
    }
    if (percent(random) < 90) sqlite3_bind_int(insert, 7, percent(random) % 2);
    if (percent(random) < 30) {
      const std::string bytes = RandomText(random);
      sqlite3_bind_blob(insert, 8, bytes.data(), static_cast<int>(bytes.size()), SQLITE_TRANSIENT);
    }
    if (percent(random) < 50) sqlite3_bind_text(insert, 9, "2001-02-03", -1, SQLITE_STATIC);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
  }
  sqlite3_finalize(insert);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Waits (a few seconds at most) until the background count is known.
void AwaitCount(TDataSet& data_set) {
  for (int i = 0; i < 500 && data_set.RecordCount() < 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_GE(data_set.RecordCount(), 0);
}

// What one copy gave and left behind.
struct Result {
  std::string text;
  CopyOutcome outcome;
  std::vector<ScriptedProgress::Heard> heard;
  std::int64_t first, rec_no;
  int row;
  bool read_by_the_data_set;
  // After the same copy refused by the clipboard: where the cursor stands.
  std::int64_t failed_rec_no;
  bool failed_eof;
};

struct CopyCase {
  unsigned seed;
  int rows;
  int visible;
  int threads;
  int piece_rows;
  int rows_per_chunk;
  std::int64_t move;  // records moved down before the click; -1: Last
  bool count_known;
};

Result Copy(const CopyCase& s, bool pieces) {
  OpenTable table([&](const auto& file) { MakeRandomTable(file, s.seed, s.rows); }, s.visible,
                  pieces ? s.threads : 1, s.piece_rows);
  CountingQuery& query = table.query;
  query.Close();
  query.SetCacheLimits(s.rows_per_chunk, std::size_t{64} << 20);
  query.Open();
  if (s.count_known) AwaitCount(query);
  if (s.move < 0) {
    query.Last();
  } else {
    query.MoveBy(s.move);
  }
  Result result;
  ScriptedProgress progress;
  table.query.reads.clear();
  result.outcome = SpeedButton2Click(*table.grid, table.clipboard, progress);
  // The walk reads the records through the data set; the pieces, on connections of their
  // own.
  result.read_by_the_data_set = !table.query.reads.empty();
  result.text = table.clipboard.text;
  result.heard = progress.heard;
  result.first = query.WindowFirst();
  result.rec_no = query.RecNo();
  result.row = table.grid->Row();
  table.clipboard.fail = true;
  EXPECT_THROW(SpeedButton2Click(*table.grid, table.clipboard), EClipboardException);
  result.failed_rec_no = query.RecNo();
  result.failed_eof = query.Eof();
  return result;
}

TEST(PiecesCopyTest, PiecesGiveWhatTheWalkGives) {
  std::mt19937 random(20261221);
  for (int i = 0; i < 16; ++i) {
    std::uniform_int_distribution<int> small(1, 7);
    CopyCase s;
    s.seed = random();
    s.rows = std::uniform_int_distribution<int>(0, 1500)(random);
    s.visible = small(random);
    s.threads = std::uniform_int_distribution<int>(2, 9)(random);
    s.piece_rows =
        i % 3 == 0 ? std::uniform_int_distribution<int>(50, 1500)(random) : small(random);
    s.rows_per_chunk = i % 2 == 0 ? small(random) : 1024;
    const int where = random() % 4;
    s.move = where == 0   ? 0
             : where == 1 ? -1
                          : std::uniform_int_distribution<std::int64_t>(0, s.rows)(random);
    s.count_known = random() % 2 == 0;
    SCOPED_TRACE("seed " + std::to_string(s.seed) + ", " + std::to_string(s.rows) + " rows, " +
                 std::to_string(s.threads) + " threads, pieces of " + std::to_string(s.piece_rows) +
                 ", chunks of " + std::to_string(s.rows_per_chunk) + ", moved " +
                 std::to_string(s.move) + (s.count_known ? ", count known" : ""));
    const Result walk = Copy(s, false);
    const Result pieces = Copy(s, true);
    EXPECT_EQ(walk.read_by_the_data_set, s.rows > 0);
    EXPECT_FALSE(pieces.read_by_the_data_set);
    ASSERT_EQ(pieces.text.size(), walk.text.size());
    EXPECT_TRUE(pieces.text == walk.text);
    EXPECT_EQ(pieces.outcome.records, walk.outcome.records);
    EXPECT_EQ(pieces.outcome.cancelled, walk.outcome.cancelled);
    EXPECT_EQ(pieces.heard, walk.heard);
    EXPECT_EQ(pieces.first, walk.first);
    EXPECT_EQ(pieces.rec_no, walk.rec_no);
    EXPECT_EQ(pieces.row, walk.row);
    EXPECT_EQ(pieces.failed_rec_no, walk.failed_rec_no);
    EXPECT_EQ(pieces.failed_eof, walk.failed_eof);
  }
}

// Changes the table file (its time stamp) at the first step of the copy.
class TouchingProgress : public Wait {
 public:
  explicit TouchingProgress(std::filesystem::path file) : file_(std::move(file)) {}
  void Done() noexcept override {}
  bool Waiting(const WaitState&) override {
    if (!touched_) {
      std::filesystem::last_write_time(
          file_, std::filesystem::last_write_time(file_) + std::chrono::seconds(5));
      touched_ = true;
    }
    return true;
  }

 private:
  std::filesystem::path file_;
  bool touched_ = false;
};

TEST(PiecesCopyTest, TableChangedInTheMiddleFailsTheCopyAndKeepsTheClipboard) {
  for (const int threads : {2, 4}) {
    SCOPED_TRACE(threads);
    std::filesystem::path file;
    // A WAL file that no one has open is read as immutable: every change shows in its
    // stat(), which a read checks as it goes.
    OpenTable table(
        [&](const std::filesystem::path& path) {
          file = path;
          MakeDatabase(path, "PRAGMA journal_mode = WAL; " + NumberedTable(5000));
        },
        5, threads, 300);
    ASSERT_FALSE(std::filesystem::exists(file.string() + "-wal"));
    TouchingProgress progress(file);
    table.query.reads.clear();
    try {
      SpeedButton2Click(*table.grid, table.clipboard, progress);
      FAIL() << "no failure";
    } catch (const EDatabaseError& e) {
      EXPECT_EQ(e.Message(), u"テーブルファイル '" + file.u16string() +
                                 u"' は読み取り中に他のプログラムに変更されました");
    }
    EXPECT_TRUE(table.query.reads.empty()) << "made in pieces";
    EXPECT_EQ(table.clipboard.text, "former content");
    EXPECT_EQ(table.clipboard.writes, 0);
    EXPECT_FALSE(table.query.ControlsDisabled());
  }
}

}  // namespace
}  // namespace tableclip::testing
