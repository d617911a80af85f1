#pragma once

// IndicatorColumn: the column beside the grid's data rows that marks the current record,
// with the empty cell above it in the title row. It lies outside the scrolled area, so it
// is a widget of its own; the grid draws it (db_grid_paint.cpp) and a click on one of its
// rows makes that row current, as a click on the row does (db_grid_input.cpp).

#include <QWidget>

#include "platform/ui/db_grid.h"

namespace tableclip {

class IndicatorColumn : public QWidget {
 public:
  explicit IndicatorColumn(TDBGrid& grid) : QWidget(&grid), grid_(grid) {}

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  TDBGrid& grid_;
};

}  // namespace tableclip
