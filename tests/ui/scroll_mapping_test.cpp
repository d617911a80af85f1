/*
 * Tables of cases for the arithmetic between record numbers, scroll bar values, thumb positions
 * and wheel movement. Records count from 1 and scroll values from 0, in 64 and 32 bits, so most
 * edge cases sit at the first record, the last page and INT_MAX. The functions are called with
 * plain numbers and need no window.
 */
#include "platform/ui/scroll_mapping.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <optional>

namespace tableclip {
namespace {

// With all rows fetched the maximum is rows less one page, 30 - 5 = 25, but not below 0. Otherwise
// a known count is used, 1000 - 20 = 980. A count of -1 means unknown, and the fetched rows then
// stand as the maximum, 40.
TEST(ScrollMapping, ScrollMaximum) {
  const struct {
    const char* name;
    std::int64_t known_records;
    bool all_known;
    std::int64_t record_count;
    int page;
    int expected;
  } cases[] = {
      {"all fetched: the last full page", 30, true, -1, 5, 25},
      {"all fetched wins over a count", 30, true, 1000, 5, 25},
      {"fewer than a page", 3, true, -1, 5, 0},
      {"empty", 0, true, -1, 5, 0},
      {"count known before the rows are fetched", 10, false, 1000, 20, 980},
      {"count unknown: one page past what is fetched", 40, false, -1, 20, 40},
      {"count past INT_MAX is cut to it", 10, false, 5'000'000'000, 20, INT_MAX},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ScrollMaximum(c.known_records, c.all_known, c.record_count, c.page), c.expected);
  }
}

// The two functions are inverses, value = first - 1, as long as the value fits an int. Past that
// ScrollValue stays at INT_MAX, so INT_MAX + 10 cannot be mapped back. The widening to 64 bits
// comes before the addition, which would overflow an int.
TEST(ScrollMapping, ValueAndWindowFirst) {
  const struct {
    std::int64_t window_first;
    int value;
  } cases[] = {{1, 0}, {26, 25}, {std::int64_t{INT_MAX} + 1, INT_MAX}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.window_first);
    EXPECT_EQ(ScrollValue(c.window_first), c.value);
    EXPECT_EQ(WindowFirstAt(c.value), c.window_first);
  }
  EXPECT_EQ(ScrollValue(std::int64_t{INT_MAX} + 10), INT_MAX);
}

// The track is spread over rows - 1 steps: 50 * 19 / 100 = 9.5 gives row 10, and 33 * 3 / 99 gives
// row 1. Positions off the track are first brought to its nearer end.
TEST(ScrollMapping, RowForThumb) {
  const struct {
    const char* name;
    int position;
    int maximum;
    int rows;
    std::int64_t expected;
  } cases[] = {
      {"top: first row", 0, 100, 20, 0},
      {"bottom: last row", 100, 100, 20, 19},
      {"middle rounds half away from zero", 50, 100, 20, 10},
      {"a third down", 33, 99, 4, 1},
      {"above the track counts as the top", -5, 100, 20, 0},
      {"below the track counts as the bottom", 150, 100, 20, 19},
      {"one row", 50, 100, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RowForThumb(c.position, c.maximum, c.rows), c.expected);
  }
}

// The target holds the record to select, then the window's first record. At 490 the window starts
// at 491 and the thumb lies 490 * 19 / 980 = 9.5, so 10 rows down: record 501. At 990 of 1000 the
// sum 991 + 19 is cut to the count, 1000. There is no target when the window would start past the
// count, as 31 does with 30 records.
TEST(ScrollMapping, KnownCountDragTarget) {
  const struct {
    const char* name;
    int position;
    int maximum;
    std::int64_t record_count;
    int window_size;
    std::optional<DragTarget> expected;
  } cases[] = {
      {"top: the first record", 0, 980, 1000, 20, DragTarget{1, 1}},
      {"bottom: the last record", 980, 980, 1000, 20, DragTarget{1000, 981}},
      {"middle: the middle row of the window", 490, 980, 1000, 20, DragTarget{501, 491}},
      {"a window cut by the end", 990, 1000, 1000, 20, DragTarget{1000, 991}},
      {"count unknown", 10, 100, -1, 20, std::nullopt},
      {"no records", 0, 0, 0, 20, std::nullopt},
      {"no track", 0, 0, 10, 20, std::nullopt},
      {"past the count", 30, 40, 30, 5, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KnownCountDragTarget(c.position, c.maximum, c.record_count, c.window_size),
              c.expected);
  }
}

// The interval grows by half each time up to the given limit: 800 would become 1200 and is cut to
// 1000.
TEST(ScrollMapping, NextCountPollMs) {
  const struct {
    int interval_ms;
    int expected;
  } cases[] = {{100, 150}, {150, 225}, {800, 1000}, {1000, 1000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.interval_ms);
    EXPECT_EQ(NextCountPollMs(c.interval_ms, 1000), c.expected);
  }
}

// A notch is 120 units, and the remainder is carried into the next call: 250 gives 2 notches and
// 10 left. Division goes towards zero, so downward turns mirror upward ones, and 30 - 60 leaves
// -30 without a step.
TEST(ScrollMapping, WheelNotches) {
  const struct {
    const char* name;
    int remainder;
    int delta;
    WheelSteps expected;
  } cases[] = {
      {"one notch up", 0, 120, {1, 0}},
      {"one notch down", 0, -120, {-1, 0}},
      {"half a notch is kept", 0, 60, {0, 60}},
      {"two halves make a notch", 60, 60, {1, 0}},
      {"the rest of two notches is kept", 0, 250, {2, 10}},
      {"the same downwards", 0, -250, {-2, -10}},
      {"a turn back eats what was kept", 30, -60, {0, -30}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WheelNotches(c.remainder, c.delta), c.expected);
  }
}

// Positive notches move towards the first record: 50 - 1 * 3 = 47, while 2 - 3 stops at 1. The
// function is given no record count, so the lower end is not limited here.
TEST(ScrollMapping, WheelWindowFirst) {
  const struct {
    const char* name;
    std::int64_t window_first;
    int notches;
    int lines;
    std::int64_t expected;
  } cases[] = {
      {"up by the lines of a notch", 50, 1, 3, 47},
      {"never above the first record", 2, 1, 3, 1},
      {"down by two notches", 50, -2, 3, 56},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WheelWindowFirst(c.window_first, c.notches, c.lines), c.expected);
  }
}

}  // namespace
}  // namespace tableclip
