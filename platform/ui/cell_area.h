#pragma once

// The part of a grid cell that its text may cover: the cell less a padding on either
// side, and less its lines on the right and at the bottom. A column CellWidthFor(w) wide
// shows a text w pixels wide whole.

#include <QRect>

namespace tableclip {

inline constexpr int kCellPadding = 2;

inline QRect TextArea(const QRect& cell) {
  return cell.adjusted(kCellPadding, 0, -kCellPadding - 1, -1);
}

inline int CellWidthFor(int text_width) { return text_width + 2 * kCellPadding + 1; }

}  // namespace tableclip
