#include "platform/sqlite/row_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <new>
#include <random>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using testing::TempDir;

// A statement over a table file of the temporary directory.
struct Statement {
  TempDir dir;
  sqlite3* db = nullptr;
  sqlite3_stmt* statement = nullptr;

  Statement(const std::string& build, const std::string& select) {
    testing::MakeDatabase(dir.path() / "t.db", build);
    sqlite3_open_v2(tableclip::Utf8FromPath(dir.path() / "t.db").c_str(), &db, SQLITE_OPEN_READONLY,
                    nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db, select.c_str(), -1, &statement, nullptr);
  }
  ~Statement() {
    sqlite3_finalize(statement);
    sqlite3_close(db);
  }
};

RowCache::StepFailure Throw() {
  return [](int rc) { throw std::runtime_error(sqlite3_errstr(rc)); };
}

std::string Describe(const StoredValue& v) {
  switch (v.storage) {
    case StoredValue::Storage::kNull:
      return "null";
    case StoredValue::Storage::kInteger:
      return "int " + std::to_string(v.integer);
    case StoredValue::Storage::kReal:
      return "real " + std::to_string(v.real);
    case StoredValue::Storage::kText:
      return "text [" + std::string(v.bytes) + "]";
    case StoredValue::Storage::kBlob:
      return "blob [" + std::string(v.bytes) + "]";
  }
  return "?";
}

TEST(RowCache, KeepsEachStorageClassAsStored) {
  Statement s(
      "CREATE TABLE t (a, b, c, d, e, f);"
      "INSERT INTO t VALUES (-9223372036854775808, 2.5, 'héllo', x'00FF41', NULL, '');"
      "INSERT INTO t VALUES (9223372036854775807, -0.125, 'line\nbreak', x'', 7, NULL);",
      "select * from t");
  RowCache cache(s.statement, {}, Throw());
  ASSERT_TRUE(cache.Fetch(1));
  ASSERT_TRUE(cache.Fetch(2));
  EXPECT_FALSE(cache.Fetch(3));
  std::string text;
  for (std::int64_t rec : {1, 2}) {
    for (int field = 0; field < 6; ++field) text += Describe(cache.Value(rec, field)) + "; ";
  }
  EXPECT_EQ(text, std::string("int -9223372036854775808; real 2.500000; text [héllo]; blob [") +
                      std::string("\0\xFF"
                                  "A",
                                  3) +
                      "]; null; text []; "
                      "int 9223372036854775807; real -0.125000; text [line\nbreak]; blob []; "
                      "int 7; null; ");
  // Out of order within a row works as well as in order.
  EXPECT_EQ(Describe(cache.Value(1, 2)) + " " + Describe(cache.Value(1, 0)),
            "text [héllo] int -9223372036854775808");
}

// Kept as heads: a text or blob up to the bound whole, a longer one as its head with its
// whole length, every other field of its row as it is; the cache holds the heads only.
TEST(RowCache, KeepsOnlyTheHeadOfAValueLongerThanItsBound) {
  constexpr std::size_t kWhole = 1000;
  constexpr std::size_t kHead = 10;
  Statement s(
      "CREATE TABLE t (k INTEGER PRIMARY KEY, v, w);"
      "INSERT INTO t VALUES (1, printf('%.*c', 1000, 'a'), 'x');"
      "INSERT INTO t VALUES (2, printf('%.*c', 1001, 'b'), 'y');"
      "INSERT INTO t VALUES (3, zeroblob(1000000), 'z');"
      "INSERT INTO t VALUES (4, 12, NULL);",
      "select * from t");
  RowCache cache(s.statement, {}, Throw());
  cache.KeepHeads({.whole_up_to = kWhole, .head = kHead});
  const struct {
    std::int64_t rec;
    std::string value;  // Describe of field 1
    std::size_t whole;  // WholeBytes of field 1
    std::string other;  // Describe of field 2
  } cases[] = {
      {1, "text [" + std::string(kWhole, 'a') + "]", kWhole, "text [x]"},
      {2, "text [" + std::string(kHead, 'b') + "]", kWhole + 1, "text [y]"},
      {3, "blob [" + std::string(kHead, '\0') + "]", 1000000, "text [z]"},
      {4, "int 12", 0, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rec);
    ASSERT_TRUE(cache.Fetch(c.rec));
    EXPECT_EQ(Describe(cache.Value(c.rec, 1)), c.value);
    EXPECT_EQ(cache.WholeBytes(c.rec, 1), c.whole);
    EXPECT_EQ(Describe(cache.Value(c.rec, 2)), c.other);
    EXPECT_EQ(cache.Value(c.rec, 0).integer, c.rec);
  }
  EXPECT_LT(cache.CachedBytes(), std::size_t{100000});
}

TEST(RowCache, StaysWithinItsBudgetAndReadsDroppedRowsAgain) {
  Statement s(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      "INSERT INTO t SELECT i, printf('%0100d', i) FROM n;",
      "select id, v from t");
  const std::size_t budget = 16 * 1024;
  RowCache cache(s.statement, {64, budget}, Throw());

  std::int64_t sum = 0;
  for (std::int64_t rec = 1; cache.Fetch(rec); ++rec) {
    // Right after a chunk was dropped, a row that cannot exist still reads as NULL.
    ASSERT_EQ(cache.Value(0, 0).storage, StoredValue::Storage::kNull) << rec;
    sum += cache.Value(rec, 0).integer;
    ASSERT_LE(cache.CachedBytes(), budget) << rec;
  }
  EXPECT_EQ(sum, 5000 * 5001 / 2);
  EXPECT_EQ(cache.RowsStepped(), 5000);  // a forward walk reads each row once
  EXPECT_GE(cache.CachedChunkCount(), 1u);

  // Row 1 was dropped: the statement runs again and stops there.
  EXPECT_EQ(cache.Value(1, 0).integer, 1);
  EXPECT_EQ(cache.RowsStepped(), 5001);
  // Row 3000 lies ahead of the new run: it steps on, copying only row 3000's chunk.
  EXPECT_EQ(std::string(cache.Value(3000, 1).bytes), std::string(96, '0') + "3000");
  EXPECT_EQ(cache.RowsStepped(), 8000);
  EXPECT_EQ(cache.Value(2999, 0).integer, 2999);  // same chunk: no step
  EXPECT_EQ(cache.Value(5000, 0).integer, 5000);
  EXPECT_EQ(cache.Value(1, 0).integer, 1);
  EXPECT_LE(cache.CachedBytes(), budget);
}

TEST(RowCache, RowsOutgrowingTheirChunksRoomKeepEveryField) {
  // Texts from a few bytes to 40 KB, between integers: the chunk's storage grows in the
  // middle of a row, and the fields written before must move with it.
  Statement s(
      "CREATE TABLE t (a INTEGER, b TEXT, c INTEGER, d BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
      "INSERT INTO t SELECT i, printf('%.*c', i * 1000, 'x'), -i, zeroblob(i * 7) FROM n;",
      "select * from t");
  RowCache cache(s.statement, {4, 512 * 1024}, Throw());
  auto check = [&](std::int64_t rec) {
    SCOPED_TRACE(rec);
    EXPECT_EQ(cache.Value(rec, 3).bytes.size(), static_cast<std::size_t>(rec * 7));
    EXPECT_EQ(cache.Value(rec, 0).integer, rec);
    EXPECT_EQ(cache.Value(rec, 1).bytes, std::string(rec * 1000, 'x'));
    EXPECT_EQ(cache.Value(rec, 2).integer, -rec);
  };
  for (std::int64_t rec = 1; rec <= 40; ++rec) {
    ASSERT_TRUE(cache.Fetch(rec));
    check(rec);
  }
  EXPECT_FALSE(cache.Fetch(41));
  for (std::int64_t rec : {40, 17, 1, 33}) check(rec);
  EXPECT_LE(cache.CachedBytes(), std::size_t{512 * 1024});
  EXPECT_GT(cache.RowsStepped(), 40);  // dropped rows were read again
}

TEST(RowCache, RowsOfEachPartOfACompoundComeThroughWhole) {
  // Each part of a compound produces its rows from registers of its own.
  Statement s("CREATE TABLE t (a, b, c, d, e); INSERT INTO t VALUES (1, 'one', 1.5, x'41', NULL);",
              "select a, b, c, d, e from t union all select e, d, c, b, a from t"
              " union all select 7, 'x', 'y', 'z', 8");
  RowCache cache(s.statement, {}, Throw());
  std::string text;
  for (std::int64_t rec = 1; cache.Fetch(rec); ++rec) {
    for (int field = 0; field < 5; ++field) text += Describe(cache.Value(rec, field)) + "; ";
  }
  EXPECT_EQ(text,
            "int 1; text [one]; real 1.500000; blob [A]; null; "
            "null; blob [A]; real 1.500000; text [one]; int 1; "
            "int 7; text [x]; text [y]; text [z]; int 8; ");
}

TEST(RowCache, TextsOfEveryShortLengthComeBackWhole) {
  Statement s(
      "CREATE TABLE t (v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 40)"
      "INSERT INTO t SELECT substr('abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG', 1, i) FROM n;",
      "select v from t");
  RowCache cache(s.statement, {}, Throw());
  const std::string letters = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFG";
  for (std::int64_t rec = 1; rec <= 41; ++rec) {
    ASSERT_TRUE(cache.Fetch(rec));
    EXPECT_EQ(cache.Value(rec, 0).bytes, letters.substr(0, rec - 1));
  }
}

TEST(RowCache, EmptyResult) {
  Statement s("CREATE TABLE t (id INTEGER);", "select * from t");
  RowCache cache(s.statement, {}, Throw());
  EXPECT_FALSE(cache.Fetch(1));
  EXPECT_FALSE(cache.Fetch(1));
  EXPECT_EQ(cache.RowsStepped(), 0);
}

TEST(RowCache, ChunkThatCannotBeAllocatedLeavesNoTrace) {
  Statement s("CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2);", "select id from t");
  // A chunk's first room is a quarter of the budget.
  constexpr std::size_t kRoom = 12347;
  RowCache cache(s.statement, {64, 4 * kRoom}, Throw());
  bool fail = true;
  cache.SetAllocationHook([&fail](std::size_t bytes) {
    if (fail && bytes == kRoom) throw std::bad_alloc();
  });
  EXPECT_THROW(cache.Fetch(1), std::bad_alloc);
  fail = false;
  EXPECT_EQ(cache.CachedChunkCount(), 0u);
  EXPECT_EQ(cache.CachedBytes(), 0u);

  ASSERT_TRUE(cache.Fetch(1));
  EXPECT_EQ(cache.Value(1, 0).integer, 1);
  EXPECT_EQ(cache.CachedChunkCount(), 1u) << "the chunk is counted, so the budget can drop it";
  EXPECT_GT(cache.CachedBytes(), kRoom);
}

// Reading ahead on a thread, several chunks beyond the one the walk reads: the walk sees
// every row once and in order; turning away (back to the start, a new read) in the middle
// of it keeps what was read; a chunk that cannot be allocated on the thread fails the
// Fetch that needs it, and the rows before it stay readable.
TEST(RowCache, ReadingAheadOnAThread) {
  Statement s(
      "CREATE TABLE t (id INTEGER, v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000)"
      " INSERT INTO t SELECT i, printf('row %d', i) FROM n;",
      "select id, v from t");
  const auto row = [](RowCache& cache, std::int64_t rec) {
    return Describe(cache.Value(rec, 0)) + " " + Describe(cache.Value(rec, 1));
  };
  const auto expected = [](std::int64_t rec) {
    return "int " + std::to_string(rec) + " text [row " + std::to_string(rec) + "]";
  };
  const struct {
    const char* name;
    std::int64_t turn_at;  // where the walk turns away, 0 for never
    bool detach;           // turning away is a new read rather than a jump back
  } cases[] = {
      {"the whole walk", 0, false},
      {"back to the start in the middle", 1234, false},
      {"a new read in the middle", 777, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3_reset(s.statement);
    RowCache cache(s.statement, {50, 1 << 20}, Throw());
    cache.EnableReadAhead();
    for (std::int64_t rec = 1; rec <= 3000; ++rec) {
      ASSERT_TRUE(cache.Fetch(rec)) << rec;
      ASSERT_EQ(row(cache, rec), expected(rec));
      if (rec != c.turn_at) continue;
      if (c.detach) {
        cache.Detach();
        sqlite3_reset(s.statement);
        cache.Rebind(s.statement);
      }
      ASSERT_TRUE(cache.Fetch(1));
      ASSERT_EQ(row(cache, 1), expected(1));
    }
    EXPECT_FALSE(cache.Fetch(3001));
    // The walk from the start stepped each row once, turning away included.
    EXPECT_LE(cache.RowsStepped(), c.detach ? 3000 + c.turn_at + 200 : 3000);
    EXPECT_EQ(row(cache, 2999), expected(2999));
  }

  sqlite3_reset(s.statement);
  RowCache cache(s.statement, {50, 1 << 20}, Throw());
  cache.EnableReadAhead();
  std::atomic<int> arenas{0};
  cache.SetAllocationHook([&arenas](std::size_t) {
    if (++arenas == 8) throw std::bad_alloc();
  });
  std::int64_t failed_at = 0;
  for (std::int64_t rec = 1; rec <= 3000 && failed_at == 0; ++rec) {
    try {
      ASSERT_TRUE(cache.Fetch(rec)) << rec;
      ASSERT_EQ(row(cache, rec), expected(rec));
    } catch (const std::bad_alloc&) {
      failed_at = rec;
    }
  }
  EXPECT_GT(failed_at, 50);
  EXPECT_EQ((failed_at - 1) % 50, 0) << "a chunk's first row: " << failed_at;
  EXPECT_EQ(row(cache, failed_at - 1), expected(failed_at - 1));
  // The next Fetch reads the failed chunk again, the statement the caller's.
  ASSERT_TRUE(cache.Fetch(failed_at));
  EXPECT_EQ(row(cache, failed_at), expected(failed_at));
  for (std::int64_t rec = failed_at; rec <= 3000; ++rec) {
    ASSERT_TRUE(cache.Fetch(rec)) << rec;
    ASSERT_EQ(row(cache, rec), expected(rec));
  }
}

// A thread that cannot be started (the system out of threads) fails the Fetch that would
// have started it; the walk then goes on with the statement, and nothing waits for a
// thread that never ran, the cache's end included.
TEST(RowCache, AReadAheadThatCannotStartFailsOneFetchAndTheWalkGoesOn) {
  Statement s(
      "CREATE TABLE t (id INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
      " INSERT INTO t SELECT i FROM n;",
      "select id from t");
  auto cache = std::make_unique<RowCache>(s.statement, RowCache::Limits{50, 1 << 20}, Throw());
  cache->EnableReadAhead();
  int starts = 0;
  cache->SetThreadStartHook([&starts] {
    if (++starts <= 2) throw std::system_error(EAGAIN, std::generic_category());
  });
  std::string failures;
  for (std::int64_t rec = 1; rec <= 500; ++rec) {
    try {
      ASSERT_TRUE(cache->Fetch(rec)) << rec;
    } catch (const EDatabaseError& e) {
      failures += std::to_string(rec) + ": " + e.what() + "; ";
    }
    ASSERT_EQ(Describe(cache->Value(rec, 0)), "int " + std::to_string(rec));
  }
  EXPECT_FALSE(cache->Fetch(501));
  const std::string reason = std::generic_category().message(EAGAIN);
  EXPECT_EQ(failures, "50: 行を先読みするスレッドを開始できません (" + reason +
                          "); 100: " + "行を先読みするスレッドを開始できません (" + reason + "); ");
  EXPECT_GE(starts, 3);  // the third start ran a thread
  cache.reset();
}

// Rows of 64 KiB, 16 to a chunk: a chunk is about a quarter of the budget, so the
// thread's three chunks ahead would take it far past the budget; its half holds one
// waiting, and the cache its own within the other half.
TEST(RowCache, ReadingAheadCountsItsChunksAgainstTheBudget) {
  Statement s(
      "CREATE TABLE t (id INTEGER, v BLOB);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400)"
      " INSERT INTO t SELECT i, zeroblob(65536) FROM n;",
      "select id, v from t");
  constexpr std::size_t kBudget = 4 << 20;
  constexpr std::size_t kRow = 65536 + 64;
  RowCache cache(s.statement, {16, kBudget}, Throw());
  cache.EnableReadAhead();
  std::size_t most = 0;
  std::size_t most_ahead = 0;
  for (std::int64_t rec = 1; rec <= 400; ++rec) {
    ASSERT_TRUE(cache.Fetch(rec)) << rec;
    ASSERT_EQ(Describe(cache.Value(rec, 0)), "int " + std::to_string(rec));
    ASSERT_EQ(cache.Value(rec, 1).bytes.size(), 65536u);
    if (rec % 16 == 8 && rec < 200) {
      // In the middle of a chunk the thread reads the next one; given time, it reads as
      // far ahead as it may.
      for (int wait = 0; cache.ReadAheadBytes() == 0 && wait < 10000; ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const std::size_t ahead = cache.ReadAheadBytes();
    most_ahead = std::max(most_ahead, ahead);
    most = std::max(most, cache.CachedBytes() + ahead);
  }
  EXPECT_GT(most_ahead, 0u);  // it did read ahead
  // Sampled while the thread runs: a row past its share may show, and the chunk read
  // into shows its bookkeeping.
  EXPECT_LE(most, kBudget + 2 * kRow);
}

// The stop is seen between two rows: a thread held up in a row of a chunk read ahead,
// and told to stop meanwhile, steps no further row of that chunk.
TEST(RowCache, AReadAheadStopsBetweenRows) {
  Statement s(
      "CREATE TABLE t (id INTEGER);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500)"
      " INSERT INTO t SELECT i FROM n;",
      "select id from t");
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool reached = false;
    bool open = false;
    std::atomic<int> rows_after{0};
  } gate;
  sqlite3_create_function_v2(
      s.db, "gate", 1, SQLITE_UTF8, &gate,
      [](sqlite3_context* context, int, sqlite3_value** args) {
        auto& g = *static_cast<Gate*>(sqlite3_user_data(context));
        const std::int64_t id = sqlite3_value_int64(args[0]);
        std::unique_lock lock(g.mutex);
        if (g.open) ++g.rows_after;
        if (id == 55) {  // the fifth row of the first chunk read ahead
          g.reached = true;
          g.changed.notify_all();
          g.changed.wait(lock, [&] { return g.open; });
        }
        sqlite3_result_int64(context, id);
      },
      nullptr, nullptr, nullptr);
  sqlite3_stmt* gated = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(s.db, "select gate(id) from t", -1, &gated, nullptr), SQLITE_OK);
  {
    RowCache cache(gated, {50, 1 << 20}, Throw());
    cache.EnableReadAhead();
    for (std::int64_t rec = 1; rec <= 50; ++rec) ASSERT_TRUE(cache.Fetch(rec));
    {
      std::unique_lock lock(gate.mutex);
      gate.changed.wait(lock, [&] { return gate.reached; });
    }
    // Opens the gate once the stop below was asked for (long before 200 ms are up).
    std::thread opener([&gate] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::lock_guard lock(gate.mutex);
      gate.open = true;
      gate.changed.notify_all();
    });
    cache.Detach();
    opener.join();
  }
  sqlite3_finalize(gated);
  EXPECT_EQ(gate.rows_after, 0);
}

TEST(RowCache, AChunkFoundByItsFirstKeyStepsOnlyThatChunk) {
  Statement s(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      "INSERT INTO t SELECT i * 10, printf('%0100d', i) FROM n;",
      "select id, v from t where id >= ?1 order by id");
  sqlite3_bind_int64(s.statement, 1, INT64_MIN);
  RowCache cache(s.statement, {64, 16 * 1024}, Throw());
  std::vector<std::int64_t> first_keys;
  for (std::int64_t first = 1; first <= 5000; first += 64) first_keys.push_back(first * 10);
  cache.SeekByKeys(first_keys);

  const struct {
    const char* name;
    std::int64_t rec_no;
    std::int64_t stepped;  // rows stepped to reach it
  } jumps[] = {
      {"far ahead", 4000, 4000 - 3968},
      {"back", 70, 70 - 64},
      {"the last", 5000, 5000 - 4992},
      {"the first", 1, 1},
  };
  for (const auto& j : jumps) {
    SCOPED_TRACE(j.name);
    const std::int64_t before = cache.RowsStepped();
    EXPECT_EQ(cache.Value(j.rec_no, 0).integer, j.rec_no * 10);
    EXPECT_EQ(cache.RowsStepped() - before, j.stepped);
  }
  EXPECT_FALSE(cache.Fetch(5001));
}

// A copy to the end reads every row once, from where the grid stands: a keyed walk holds
// the chunk it started in and the few around the row it reads, whatever its length, and a
// chunk it passed is read again by its key, whether the key came from a count or from the
// walk itself. Without a key the rows passed stay (a chunk would cost a run from the start).
TEST(RowCache, AKeyedWalkHoldsOnlyTheChunksAroundItAndFindsPassedOnesByKey) {
  Statement s(
      "CREATE TABLE t (id INTEGER PRIMARY KEY, v TEXT);"
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000)"
      "INSERT INTO t SELECT i * 10, printf('%0100d', i) FROM n;",
      "select id, v from t where id >= ?1 order by id");
  constexpr int kRows = 64;
  const struct {
    const char* name;
    bool keyed;
    bool count_keys;  // the first keys of every chunk handed in, as a count finds them
    bool read_ahead;
  } cases[] = {
      {"keys learnt by the walk", true, false, false},
      {"keys learnt, reading ahead", true, false, true},
      {"keys from a count, reading ahead", true, true, true},
      {"no key, reading ahead", false, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sqlite3_reset(s.statement);
    sqlite3_bind_int64(s.statement, 1, INT64_MIN);
    RowCache cache(s.statement, {kRows, std::size_t{64} << 20}, Throw());
    if (c.read_ahead) cache.EnableReadAhead();
    if (c.count_keys) {
      std::vector<std::int64_t> first_keys;
      for (std::int64_t first = 1; first <= 5000; first += kRows) first_keys.push_back(first * 10);
      cache.SeekByKeys(first_keys);
    } else if (c.keyed) {
      cache.SeekByKeys();
    }
    // The grid's first rows, then the walk from its third record to the end.
    for (std::int64_t rec = 1; rec <= 20; ++rec) ASSERT_TRUE(cache.Fetch(rec));
    std::size_t most_chunks = 0;
    for (std::int64_t rec = 3; cache.Fetch(rec); ++rec) {
      ASSERT_EQ(cache.Value(rec, 0).integer, rec * 10);
      ASSERT_EQ(cache.Value(rec, 1).bytes.size(), 100u);
      most_chunks = std::max(most_chunks, cache.CachedChunkCount());
    }
    EXPECT_EQ(cache.RowsStepped(), 5000);
    if (c.keyed) {
      // The chunk it started in, the one before the one it reads, that one, and the one
      // taken in from the thread.
      EXPECT_LE(most_chunks, 4u);
    } else {
      EXPECT_EQ(most_chunks, (5000u + kRows - 1) / kRows);
    }
    // Back where the walk started: still held.
    EXPECT_EQ(cache.Value(3, 0).integer, 30);
    EXPECT_EQ(cache.RowsStepped(), 5000);
    // A chunk in the middle: one chunk's steps by its key, or a run from the start.
    EXPECT_EQ(cache.Value(2500, 0).integer, 25000);
    EXPECT_EQ(cache.RowsStepped() - 5000, c.keyed ? 2500 - 2496 : 0);
    EXPECT_EQ(std::string(cache.Value(4999, 1).bytes), std::string(96, '0') + "4999");
  }
}

TEST(RowCache, StepFailureReachesTheCaller) {
  Statement s("CREATE TABLE t (id INTEGER); INSERT INTO t VALUES (1), (2);",
              "select abs(-9223372036854775806 - id) from t");
  RowCache cache(s.statement, {}, Throw());
  EXPECT_TRUE(cache.Fetch(1));
  EXPECT_THROW(cache.Fetch(2), std::runtime_error);
  EXPECT_EQ(cache.Value(1, 0).integer, 9223372036854775807);
}

// A model test: random tables, limits and accesses, every answer checked against the
// rows as one plain walk of the statement reads them. Reads that end and start again
// (Detach, Rebind) and forward walks are mixed in, as the data set's reads do; for odd
// seeds the statement is keyed and the cache finds chunks by their first keys, as after
// a background count, or, for every other four of them, by the keys it noted itself;
// every other pair of seeds reads ahead on a thread.
TEST(RowCache, RandomAccessesAgreeWithAPlainWalk) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    const auto uniform = [&random](std::int64_t low, std::int64_t high) {
      return std::uniform_int_distribution<std::int64_t>(low, high)(random);
    };
    const std::int64_t rows = uniform(0, 300);
    Statement s(
        "CREATE TABLE t (a, b, c);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(rows) +
            ") INSERT INTO t SELECT i, CASE WHEN i % 7 = 0 THEN NULL ELSE "
            "printf('%.*c', (i * " +
            std::to_string(seed) + ") % 700, 'x') END, i * 0.5 FROM n WHERE " +
            std::to_string(rows) + " > 0;",
        seed % 2 == 1 ? "select rowid, * from t where rowid >= ?1 order by rowid"
                      : "select 0, * from t");
    sqlite3_bind_int64(s.statement, 1, INT64_MIN);
    std::vector<std::string> model;
    {
      sqlite3_stmt* walk = nullptr;
      sqlite3_prepare_v2(s.db, "select * from t", -1, &walk, nullptr);
      RowCache plain(walk, {}, Throw());
      for (std::int64_t rec = 1; plain.Fetch(rec); ++rec) {
        std::string row;
        for (int field = 0; field < 3; ++field) row += Describe(plain.Value(rec, field)) + "; ";
        model.push_back(row);
      }
      sqlite3_finalize(walk);
    }
    ASSERT_EQ(static_cast<std::int64_t>(model.size()), rows);

    const RowCache::Limits limits{static_cast<int>(uniform(1, 40)),
                                  static_cast<std::size_t>(uniform(512, 32 * 1024))};
    RowCache cache(s.statement, limits, Throw());
    if (seed / 2 % 2 == 1) cache.EnableReadAhead();
    if (seed % 2 == 1) {
      std::vector<std::int64_t> first_keys;  // rowids are 1, 2, ... here
      for (std::int64_t first = 1; first <= rows; first += limits.rows_per_chunk) {
        first_keys.push_back(first);
      }
      if (seed / 4 % 2 == 1) {
        cache.SeekByKeys();
      } else {
        cache.SeekByKeys(first_keys);
      }
    }
    for (int step = 0; step < 1500; ++step) {
      const std::int64_t rec = uniform(0, rows + 2);
      const auto op = uniform(0, 6);
      switch (op) {
        case 0:
          ASSERT_EQ(cache.Fetch(rec), rec >= 1 && rec <= rows) << "Fetch " << rec;
          break;
        case 6: {  // a walk forward, as a copy to the end makes
          const std::int64_t end = rec + uniform(1, 6) * limits.rows_per_chunk;
          for (std::int64_t walk = std::max<std::int64_t>(rec, 1); walk <= rows && walk < end;
               ++walk) {
            ASSERT_TRUE(cache.Fetch(walk)) << "walk " << walk;
            ASSERT_EQ(Describe(cache.Value(walk, 1)) + "; " + Describe(cache.Value(walk, 2)) +
                          "; " + Describe(cache.Value(walk, 3)) + "; ",
                      model[walk - 1])
                << "walk " << walk;
          }
          break;
        }
        case 1:  // a new read: the statement runs again from its start
          cache.Detach();
          sqlite3_reset(s.statement);
          cache.Rebind(s.statement);
          break;
        default: {
          std::string row;
          for (int field = 1; field < 4; ++field) row += Describe(cache.Value(rec, field)) + "; ";
          ASSERT_EQ(row, rec >= 1 && rec <= rows ? model[rec - 1] : "null; null; null; ")
              << "Value " << rec;
        }
      }
      // Only a chunk alone may be larger than the budget.
      if (cache.CachedChunkCount() > 1) {
        ASSERT_LE(cache.CachedBytes(), limits.budget_bytes);
      }
    }
  }
}

}  // namespace
}  // namespace tableclip
