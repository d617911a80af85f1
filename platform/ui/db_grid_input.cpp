// The grid's input: keys, the wheel, clicks on the rows and on the indicator column, and
// the tooltip of a cut cell. Each handler runs behind the failure boundary and reads what
// its move made stale before it returns.

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QScrollBar>
#include <QToolTip>
#include <algorithm>
#include <string>

#include "platform/ui/cell_text.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_grid_indicator.h"
#include "platform/ui/guarded.h"
#include "platform/ui/scroll_mapping.h"

namespace tableclip {

// The title row's height is taken off first, so y counts from the top of the data rows. The y >= 0
// test is needed because integer division rounds toward zero: with 20-pixel rows, y = -5 would
// give -5 / 20 + 1 = 1, and a click on the empty title cell would select the first row.
void IndicatorColumn::mousePressEvent(QMouseEvent* event) {
  Guarded([&] {
    grid_.Refresh();
    const int y = static_cast<int>(event->position().y()) - grid_.TitleHeight();
    if (y >= 0) grid_.SelectRow(y / grid_.RowHeight() + 1);
    grid_.setFocus(Qt::MouseFocusReason);
    grid_.Refresh();
  });
}

void TDBGrid::MakeRowCurrent(int row) {
  thread_.Assert();
  Refresh();
  SelectRow(row);
  Refresh();
}

// Moves by the distance from the current row of the snapshot, so callers refresh first: from row
// 2, a click on row 5 is MoveBy(3). Rows outside the snapshot are ignored here, which lets callers
// pass an unchecked row. The snapshot itself stays as it was until the caller refreshes again.
void TDBGrid::SelectRow(int row) {
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || shown_.current_row == 0 || row < 1 || row > shown_.rows) return;
  if (row != shown_.current_row) data_set->MoveBy(row - shown_.current_row);
}

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  event->accept();
  Guarded([&] { MoveByKey(*event); });
}

void TDBGrid::MoveByKey(const QKeyEvent& key) {
  TDataSet* data_set = OpenDataSet();
  const bool control = key.modifiers() & Qt::ControlModifier;
  // At least 1, so the page keys still move when not even one full row fits.
  const int page = std::max(1, VisibleRowCount());
  QScrollBar* horizontal = horizontalScrollBar();
  const bool row_select = options_.Contains(dgRowSelect);
  switch (key.key()) {
    case Qt::Key_Up:
      if (data_set) data_set->Prior();
      break;
    case Qt::Key_Down:
      if (data_set) data_set->Next();
      break;
    case Qt::Key_PageUp:
      if (data_set) data_set->MoveBy(-page);
      break;
    case Qt::Key_PageDown:
      if (data_set) data_set->MoveBy(page);
      break;
    case Qt::Key_Home:
      if (control) {
        if (data_set) data_set->First();
      } else {
        horizontal->setValue(horizontal->minimum());
      }
      break;
    case Qt::Key_End:
      if (control) {
        if (data_set) data_set->Last();
      } else {
        horizontal->setValue(horizontal->maximum());
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int step = key.key() == Qt::Key_Left ? -1 : 1;
      if (row_select) {
        ScrollByColumn(step);
      } else if (title_row_->count() > 0) {
        // Steps in visual order and stops at either end: Left on the first column gives -1,
        // clamped to 0.
        const int visual =
            std::clamp(title_row_->visualIndex(current_column_) + step, 0, title_row_->count() - 1);
        current_column_ = title_row_->logicalIndex(visual);
        EnsureColumnVisible(current_column_);
        viewport()->update();
      }
      break;
    }
    default:
      // The grid is read-only: typing edits nothing.
      break;
  }
  Refresh();
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Guarded([&] {
    // The click picks among the rows drawn, which the latest change may not have reached.
    Refresh();
    const QPoint at = event->position().toPoint();
    // Negative right of the last column; the click then keeps the current column but still selects
    // the row.
    const int field = title_row_->logicalIndexAt(at.x());
    if (field >= 0 && !options_.Contains(dgRowSelect)) {
      current_column_ = field;
      viewport()->update();
    }
    SelectRow(at.y() / RowHeight() + 1);
    Refresh();
  });
}

bool TDBGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    Guarded([&] { ShowTip(*static_cast<QHelpEvent*>(event)); });
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TDBGrid::ShowTip(QHelpEvent& event) {
  Refresh();
  const QPoint at = event.pos();
  const int row = at.y() / RowHeight() + 1;
  const int field = title_row_->logicalIndexAt(at.x());
  TDataSet* data_set = OpenDataSet();
  // A tip appears only where the drawn text was cut. While controls are disabled, Refresh has read
  // nothing, so the snapshot may not match the records.
  if (data_set == nullptr || data_set->ControlsDisabled() || field < 0 ||
      field >= shown_.field_count || row > shown_.rows ||
      DrawnText(row, field) == ShownText(row, field)) {
    QToolTip::hideText();
    event.ignore();
    return;
  }
  std::string text;
  // Reads the record again, because the snapshot holds only the first kShownBytes of a value. With
  // the window starting at record 101, row 3 is record 103.
  data_set->AppendRecordFieldHead(shown_.first + row - 1, field, kTipBytes, text);
  QToolTip::showText(event.globalPos(), TipText(text), viewport(), CellRect(row, field));
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  event->accept();
  Guarded([&] { ScrollByWheel(*event); });
}

void TDBGrid::ScrollByWheel(const QWheelEvent& event) {
  const QPoint delta = event.angleDelta();
  if (delta.x() != 0) {
    QScrollBar* horizontal = horizontalScrollBar();
    // One notch is 120 units, so with a single step of 16 it scrolls 120 * 16 / 40 = 48 pixels,
    // three steps.
    horizontal->setValue(horizontal->value() - delta.x() * horizontal->singleStep() / 40);
  }
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || delta.y() == 0) return;
  const WheelSteps steps = WheelNotches(wheel_remainder_, delta.y());
  // Stored before the return below, so small deltas from a fine wheel or touchpad add up to a
  // whole notch.
  wheel_remainder_ = steps.remainder;
  if (steps.notches == 0) return;
  data_set->ScrollWindowTo(
      WheelWindowFirst(position_.first, steps.notches, QApplication::wheelScrollLines()));
  Refresh();
}

}  // namespace tableclip
