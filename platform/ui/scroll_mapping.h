#pragma once

// The arithmetic between the grid's vertical scroll bar and the data set's record
// window, apart from any widget so that it can be checked case by case.
//
// Scroll bar value = first record of the window - 1. The range reaches the last full page
// of the table once the record count is known; while it is unknown (-1) it reaches one
// page past the records fetched so far, so that dragging to the bottom fetches the next
// page and the range grows. Values are ints: a count past INT_MAX is cut to it.
//
// Thumb drag: the current record stands as far down the window as the thumb stands down
// its track (top: the window's first row; bottom: its last; rounded to the nearest row).
//
// Count polling: while the count is unknown it is asked again after an interval that
// grows by half at each unanswered poll, up to a ceiling.
//
// Wheel: angle deltas add up in eighths of a degree; every 120 (one notch) scrolls the
// window by the desktop's wheel lines, up for a positive delta, never above record 1; the
// rest is kept for the next event.

#include <cstdint>
#include <optional>

namespace tableclip {

// The scroll bar's maximum. `known_records` have been fetched, `all_known` when they are
// all; `record_count` is the data set's count (-1 while unknown); `page` the visible rows
// (at least 1). Never negative.
int ScrollMaximum(std::int64_t known_records, bool all_known, std::int64_t record_count, int page);

// The scroll bar's value for a window starting at record `window_first` (>= 1).
int ScrollValue(std::int64_t window_first);

// The first record of the window the scroll bar's `value` stands for.
inline std::int64_t WindowFirstAt(int value) { return std::int64_t{value} + 1; }

// The row of the window, 0-based among `rows` (>= 1), that the thumb at `position` points
// at on a track from 0 to `maximum` (> 0). A position outside the track counts as its end.
std::int64_t RowForThumb(int position, int maximum, int rows);

// Where a thumb drag to `position` puts the cursor and the window when the data set knows
// its `record_count` up front: the record is reached first, by the data set's own far
// jump, and the window then only reads the few records around it. Empty when the count
// is unknown or the position lies past it: the drag then scrolls the window first and
// places the cursor among the records it holds (RowForThumb).
struct DragTarget {
  std::int64_t rec_no;
  std::int64_t window_first;
  bool operator==(const DragTarget&) const = default;
};
std::optional<DragTarget> KnownCountDragTarget(int position, int maximum, std::int64_t record_count,
                                               int window_size);

// The interval of the next count poll after one found the count still unknown.
int NextCountPollMs(int interval_ms, int max_ms);

// One wheel event: the notches to scroll (positive: up) and the delta kept for the next.
struct WheelSteps {
  int notches;
  int remainder;
  bool operator==(const WheelSteps&) const = default;
};
WheelSteps WheelNotches(int remainder, int delta);

// The window's first record after `notches` of `lines` from `window_first`.
std::int64_t WheelWindowFirst(std::int64_t window_first, int notches, int lines);

}  // namespace tableclip
