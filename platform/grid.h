#pragma once

#include "platform/data/data_source.h"

namespace tableclip {

// What the copy commands need of the data grid.
class GridView {
 public:
  virtual ~GridView() = default;

  virtual TDataSource* DataSource() const = 0;
  // Index of the current row; the title row is row 0, the first data row row 1.
  virtual int Row() const = 0;
  // Number of data rows shown in full (a row cut off at the bottom does not count).
  virtual int VisibleRowCount() const = 0;
  virtual void SetFocus() = 0;
};

}  // namespace tableclip
