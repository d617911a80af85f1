/*
 * Converts between scroll bar positions, wheel deltas and 1-based record numbers; nothing is
 * stored here, so the caller carries the wheel remainder and the poll interval from one call to
 * the next.
 */
#include "platform/ui/scroll_mapping.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace tableclip {
namespace {

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

}  // namespace

int ScrollMaximum(std::int64_t known_records, bool all_known, std::int64_t record_count, int page) {
  const std::int64_t count = all_known ? known_records : record_count;
  // With 1000 records and a page of 20 the maximum is 980, whose window starts at record 981.
  const std::int64_t last_first = count >= 0 ? count - page : known_records;
  return ClampToInt(last_first);
}

int ScrollValue(std::int64_t window_first) { return ClampToInt(window_first - 1); }

std::int64_t RowForThumb(int position, int maximum, int rows) {
  // The product is taken in double, so it cannot overflow int; position 50 of 100 over 11 rows
  // gives row 5.
  return static_cast<std::int64_t>(
      std::llround(double(std::clamp(position, 0, maximum)) * (rows - 1) / maximum));
}

std::optional<DragTarget> KnownCountDragTarget(int position, int maximum, std::int64_t record_count,
                                               int window_size) {
  const std::int64_t first = WindowFirstAt(position);
  if (record_count <= 0 || maximum <= 0 || first > record_count) return std::nullopt;
  // Near the end fewer rows remain: first 96 of 100 leaves 5, so the target never passes the last
  // record.
  const int rows = static_cast<int>(std::min<std::int64_t>(window_size, record_count - first + 1));
  return DragTarget{first + RowForThumb(position, maximum, rows), first};
}

int NextCountPollMs(int interval_ms, int max_ms) { return std::min(max_ms, interval_ms * 3 / 2); }

WheelSteps WheelNotches(int remainder, int delta) {
  remainder += delta;
  // Division truncates toward zero, so the remainder keeps its sign: -150 gives -1 notch and -30.
  const int notches = remainder / 120;
  return {notches, remainder - notches * 120};
}

std::int64_t WheelWindowFirst(std::int64_t window_first, int notches, int lines) {
  return std::max<std::int64_t>(1, window_first - std::int64_t{notches} * lines);
}

}  // namespace tableclip
