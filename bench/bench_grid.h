#pragma once

// A grid over a data set's record window with a fixed number of visible rows: what the
// copy commands see of the window's grid, without Qt.

#include "platform/grid.h"

namespace tableclip::bench {

class BenchGrid : public GridView {
 public:
  BenchGrid(TDataSource& source, int visible_rows) : source_(source), visible_(visible_rows) {
    source_.DataSet()->SetWindowSize(visible_rows);
  }
  TDataSource* DataSource() const override { return &source_; }
  int Row() const override {
    TDataSet& data_set = *source_.DataSet();
    if (data_set.IsEmpty()) return 1;
    return static_cast<int>(data_set.RecNo() - data_set.WindowFirst()) + 1;
  }
  int VisibleRowCount() const override { return visible_; }
  void SetFocus() override {}

 private:
  TDataSource& source_;
  int visible_;
};

}  // namespace tableclip::bench
