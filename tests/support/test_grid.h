#pragma once

// TestGrid: the grid as the copy commands see it, without Qt, for tests and benchmarks.
// Its window is the data set's, sized to a fixed number of visible rows when it is made;
// Row() is the current record's place in that window (1 when there is no current record,
// the data set closed included), and SetFocus only counts the calls.

#include "platform/data/data_set.h"
#include "platform/data/data_source.h"
#include "platform/grid.h"

namespace tableclip::testing {

class TestGrid : public GridView {
 public:
  // `source` must link a data set, and outlive the grid.
  TestGrid(TDataSource& source, int visible_rows) : source_(source), visible_(visible_rows) {
    source_.DataSet()->SetWindowSize(visible_rows);
  }
  TDataSource* DataSource() const override { return &source_; }
  int Row() const override {
    TDataSet& data_set = *source_.DataSet();
    if (!data_set.Active() || data_set.IsEmpty()) return 1;
    return static_cast<int>(data_set.RecNo() - data_set.WindowFirst()) + 1;
  }
  int VisibleRowCount() const override { return visible_; }
  void SetFocus() override { ++focus_count; }

  int focus_count = 0;

 private:
  TDataSource& source_;
  int visible_;
};

}  // namespace tableclip::testing
