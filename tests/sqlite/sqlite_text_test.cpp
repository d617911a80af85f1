/*
 * Checks AppendSqliteRealText against the text that SQLite itself makes of a double. A table of
 * chosen values is compared both with literals and with CastToText, which asks a live in-memory
 * database; random bit patterns are then compared with the database alone. One connection serves
 * the whole test.
 */
#include "platform/sqlite/sqlite_text.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstring>
#include <limits>
#include <random>
#include <string>

namespace tableclip {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// What SQLite's CAST gives for `value`.
std::string CastToText(sqlite3* db, double value) {
  sqlite3_stmt* statement = nullptr;
  sqlite3_prepare_v2(db, "SELECT CAST(?1 AS TEXT)", -1, &statement, nullptr);
  sqlite3_bind_double(statement, 1, value);
  std::string text;
  if (sqlite3_step(statement) == SQLITE_ROW) {
    // The text belongs to the statement, so it is copied into `text` before the finalize below
    // releases it.
    text = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
  }
  sqlite3_finalize(statement);
  return text;
}

TEST(SqliteRealText, WritesWhatSqliteWrites) {
  const struct {
    const char* name;
    double value;
    std::string expected;
  } cases[] = {
      {"fraction", 1.5, "1.5"},
      {"whole keeps .0", 100.0, "100.0"},
      {"zero", 0.0, "0.0"},
      {"negative zero", -0.0, "0.0"},
      {"negative", -0.5, "-0.5"},
      {"exponent", 1e20, "1.0e+20"},
      {"small exponent", 1.5e-5, "1.5e-05"},
      {"1E15", 1e15, "1.0e+15"},
      {"below 1E15", 123456789012345.0, "123456789012345.0"},
      {"three-digit exponent", 1.5e-300, "1.5e-300"},
      {"0.0001", 0.0001, "0.0001"},
      {"15 digits", 0.1 + 0.2, "0.3"},
      {"infinity", kInf, "Inf"},
      {"negative infinity", -kInf, "-Inf"},
      // SQLite settles these ties its own way.
      {"tie rounded down", 74203140404103.75, "74203140404103.7"},
      {"tie rounded down to whole", 552185858971465.5, "552185858971465.0"},
      {"tie rounded up", -292412377032120.5, "-292412377032121.0"},
  };
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendSqliteRealText(c.value, out);
    EXPECT_EQ(out, c.expected);
    // This ties the literals to the linked SQLite: if its conversion changes, this check fails
    // while the one above still passes.
    EXPECT_EQ(out, CastToText(db, c.value));
  }
  // And any other real, against SQLite's own conversion.
  std::mt19937_64 random(7);
  // The fixed seed repeats the same patterns on each run, and raw bits reach very large and very
  // small exponents alike.
  for (int i = 0; i < 2000; ++i) {
    double value;
    const std::uint64_t bits = random();
    std::memcpy(&value, &bits, sizeof value);
    if (value != value) continue;  // NaN is stored as NULL
    std::string out;
    AppendSqliteRealText(value, out);
    // The bits are printed because they name the failing double exactly.
    ASSERT_EQ(out, CastToText(db, value)) << bits;
  }
  sqlite3_close(db);
}

}  // namespace
}  // namespace tableclip
