#include "copy_commands/copy_commands.h"

#include <cassert>

#include "record_text/string_lists.h"

namespace tableclip {
namespace {

constexpr char kTab = '\t';
constexpr char kComma = ',';

// The window links the grid to its data source and the source to the query before any
// click can happen, and never unlinks them.
TDataSet& GridDataSet(GridView& grid) {
  TDataSource* const source = grid.DataSource();
  assert(source != nullptr && source->DataSet() != nullptr);
  return *source->DataSet();
}

void AppendCurrentRecord(TDataSet& data_set, FieldList& fields, LineList& lines) {
  fields.Clear();
  for (int i = 0; i < data_set.FieldCount(); ++i) {
    data_set.Fields(i).AppendAsString(fields.AddEntry());
  }
  lines.AddDelimited(fields);
}

void CopyCurrentRecord(GridView& grid, Clipboard& clipboard, char delimiter) {
  TDataSet& data_set = GridDataSet(grid);
  LineList lines;
  FieldList fields;
  fields.SetDelimiter(delimiter);
  AppendCurrentRecord(data_set, fields, lines);
  clipboard.SetAsText(lines.TakeText());
  grid.SetFocus();
}

// Keeps the data set's controls disabled for a scope, failure included.
class ControlsDisabled {
 public:
  explicit ControlsDisabled(TDataSet& data_set) : data_set_(data_set) {
    data_set_.DisableControls();
  }
  ~ControlsDisabled() { data_set_.EnableControls(); }
  ControlsDisabled(const ControlsDisabled&) = delete;
  ControlsDisabled& operator=(const ControlsDisabled&) = delete;

 private:
  TDataSet& data_set_;
};

}  // namespace

void SpeedButton1Click(GridView& grid, Clipboard& clipboard) {
  CopyCurrentRecord(grid, clipboard, kTab);
}

void SpeedButton3Click(GridView& grid, Clipboard& clipboard) {
  CopyCurrentRecord(grid, clipboard, kComma);
}

void SpeedButton2Click(GridView& grid, Clipboard& clipboard) {
  TDataSet& data_set = GridDataSet(grid);
  {
    ControlsDisabled disabled(data_set);
    const int r = grid.Row();
    const std::int64_t n = data_set.RecNo();
    const std::int64_t t = n - (r - 1);

    LineList lines;
    FieldList fields;
    fields.SetDelimiter(kTab);
    // The current record is copied even when an earlier move left EOF set on it; only
    // an empty data set has none.
    bool more = !data_set.IsEmpty();
    while (more) {
      AppendCurrentRecord(data_set, fields, lines);
      data_set.Next();
      more = !data_set.Eof();
    }
    clipboard.SetAsText(lines.TakeText());

    const int v = grid.VisibleRowCount();
    if (!data_set.IsEmpty()) {
      // Scroll the window past t, then walk back so that t becomes its first record,
      // and put the cursor on its former row.
      data_set.SetRecNo(t);
      data_set.MoveBy(v);
      while (!data_set.Bof() && data_set.RecNo() != t) data_set.Prior();
      data_set.MoveBy(r - 1);
    }
  }
  grid.SetFocus();
}

}  // namespace tableclip
