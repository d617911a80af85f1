// The grid's drawing: the data rows and the indicator column, from the snapshot alone.
// Paint reads no record, so it cannot fail on a read.

#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>

#include "platform/ui/cell_area.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_grid_indicator.h"

namespace tableclip {
namespace {

// The one colour here that does not come from the palette.
const QColor kLineColor(0xc0, 0xc0, 0xc0);

}  // namespace

void IndicatorColumn::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  grid_.PaintIndicator(painter, rect());
}

// Paint reads no record: it draws the snapshot, so it cannot fail on a read.
void TDBGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& colors = palette();
  const int row_height = RowHeight();
  const bool row_select = options_.Contains(dgRowSelect);
  // The right edge of the last column in viewport coordinates: columns 500 wide scrolled by 120
  // end at 380. Row highlights and row lines stop there.
  const int content_right = title_row_->length() - title_row_->offset();
  const int bottom = event->rect().bottom();
  // Rows below the area to repaint are skipped; those above it are drawn again.
  for (int row = 0; row < shown_.rows && row * row_height <= bottom; ++row) {
    const int top = row * row_height;
    const bool current = row + 1 == shown_.current_row;
    // Filled once, before the cells, so their text lands on top; the fill per cell below is then
    // left out.
    if (current && row_select) {
      painter.fillRect(QRect(0, top, content_right, row_height), colors.brush(QPalette::Highlight));
    }
    for (int visual = 0; visual < title_row_->count(); ++visual) {
      const int field = title_row_->logicalIndex(visual);
      // The second test also keeps the index into right_aligned within the snapshot's fields,
      // should the title row hold more columns.
      if (title_row_->isSectionHidden(field) || field >= shown_.field_count) continue;
      const int left = title_row_->sectionViewportPosition(field);
      const int width = title_row_->sectionSize(field);
      // Skips columns scrolled out of sight: one at -80 with width 60 ends at -20.
      if (left + width <= 0 || left >= viewport()->width()) continue;
      const QRect cell(left, top, width, row_height);
      const bool highlighted = current && (row_select || field == current_column_);
      if (highlighted && !row_select) painter.fillRect(cell, colors.brush(QPalette::Highlight));
      painter.setPen(colors.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
      const bool right = shown_.right_aligned[static_cast<std::size_t>(field)];
      painter.drawText(
          TextArea(cell),
          (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
          DrawnText(row + 1, field));
      if (options_.Contains(dgColLines)) {
        painter.setPen(kLineColor);
        // The line takes the cell's own last pixel: a cell at 40 with width 60 has it at 99.
        painter.drawLine(left + width - 1, top, left + width - 1, top + row_height - 1);
      }
    }
    if (options_.Contains(dgRowLines)) {
      painter.setPen(kLineColor);
      painter.drawLine(0, top + row_height - 1, content_right - 1, top + row_height - 1);
    }
  }
}

// Draws the title cell and then the rows, for a rect that starts at the top of the indicator
// column.
void TDBGrid::PaintIndicator(QPainter& painter, const QRect& rect) {
  const QPalette& colors = palette();
  painter.fillRect(rect, colors.brush(QPalette::Button));
  const int title_height = TitleHeight();
  const int row_height = RowHeight();
  const int right = rect.width() - 1;
  // Gives a cell a raised look. The light lines stop one pixel short, so that the dark ones own
  // the corners at the right and the bottom.
  auto cell_edges = [&](int top, int height) {
    painter.setPen(colors.color(QPalette::Light));
    painter.drawLine(0, top, right - 1, top);
    painter.drawLine(0, top, 0, top + height - 2);
    painter.setPen(colors.color(QPalette::Dark));
    painter.drawLine(0, top + height - 1, right, top + height - 1);
    painter.drawLine(right, top, right, top + height - 1);
  };
  // A title height of 0 means no title cell, and the rows then start at the top.
  if (title_height > 0) cell_edges(0, title_height);
  for (int row = 0; row < shown_.rows; ++row) {
    // Must agree with IndicatorColumn::mousePressEvent, which turns y back into a row: with a
    // title of 20 and rows of 18, the third row starts at 56.
    const int top = title_height + row * row_height;
    cell_edges(top, row_height);
    if (row + 1 == shown_.current_row) {
      // The triangle pointing at the current record.
      const int x = rect.width() / 2 - 2;
      // In a column 12 wide, a row at 56 with height 18 has the triangle's base at x 4 and its tip
      // at (8, 65).
      const int y = top + row_height / 2;
      const QPoint triangle[] = {{x, y - 4}, {x + 4, y}, {x, y + 4}};
      // No outline, just the filled shape. The next cell_edges call sets its own pen, so this one
      // is not put back.
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.brush(QPalette::WindowText));
      painter.drawPolygon(triangle, 3);
      painter.setBrush(Qt::NoBrush);
    }
  }
}

}  // namespace tableclip
