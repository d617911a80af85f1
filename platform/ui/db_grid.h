#pragma once

// TDBGrid: the data-aware grid. It shows the data set's record window and nothing else:
// one data row per record of the window, one column per field titled with its name, a
// title row, an indicator column marking the current record, and no editing.
//
// The grid follows the data set in two steps. A notification (which must not throw: it
// may come from EnableControls in a destructor) only takes the cursor's place, which
// Row() and the scroll bar show, and marks the texts stale; the texts are read later, at
// the end of the input handler that moved the cursor or from the event loop, behind the
// failure boundary, and paint draws the snapshot read last. While controls are disabled
// there are no notifications, so the grid neither follows nor reads the data set. The
// window's size is kept at the number of fully visible data rows.
//
// Vertical scroll bar: value = first record of the window - 1. While the end of the
// result is not known its range reaches one page past the records fetched so far, so
// dragging to the bottom fetches the next page and the range grows; once the end is
// known the range stops at the last full page.
//
// Input: Up/Down are Prior/Next, PgUp/PgDn MoveBy(-/+ visible rows), Ctrl+Home/Ctrl+End
// First/Last; Home/End, and Left/Right with dgRowSelect, scroll sideways (without it
// Left/Right pick the current column). The wheel scrolls the window by the desktop's
// wheel lines, moving the cursor only to keep it inside; a click makes its row current.
// Every other key is ignored.

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <vector>

#include "platform/data_set.h"
#include "platform/grid.h"
#include "platform/ui/db_grid_options.h"

class QHeaderView;

namespace tableclip {

class TitleModel;
class IndicatorColumn;

class TDBGrid : public QAbstractScrollArea, public GridView, private DataSetObserver {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  // GridView.
  TDataSource* DataSource() const override { return data_source_; }
  // 1 + the current record's place in the window; 1 when there is no current record.
  int Row() const override;
  int VisibleRowCount() const override;
  void SetFocus() override { setFocus(Qt::OtherFocusReason); }

  // The grid observes `source` from now on, and shows its data set; nullptr detaches it.
  // `source` must outlive the grid, or be detached before it goes.
  void SetDataSource(TDataSource* source);

  TDBGridOptions Options() const { return options_; }
  // Adding dgRowSelect drops dgEditing and dgAlwaysShowEditor.
  void SetOptions(TDBGridOptions options);

  // The height of a data row, and of the title row: the font's line height and a margin.
  int RowHeight() const;
  // The title row: its sections are the columns in their visual order and widths.
  QHeaderView* TitleRow() const { return title_row_; }
  // The text drawn in data row `row` (1-based) of column `field`; empty outside the
  // window. Reads the data set first when it changed since the grid last read it, and
  // throws what that read throws.
  QString CellText(int row, int field);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  friend class IndicatorColumn;

  // Where the cursor is, taken at every notification without reading any record.
  struct Position {
    int current_row = 0;  // 1-based; 0 without a current record
    std::int64_t first = 1;
    std::int64_t known_records = 0;
    bool all_known = true;
  };

  struct Snapshot {
    int field_count = 0;
    int rows = 0;
    int current_row = 0;  // 1-based; 0 without a current record
    std::int64_t first = 1;
    std::vector<QString> cells;       // rows x field_count
    std::vector<bool> right_aligned;  // per field: numbers line up on the right
  };

  void DataSetChanged(DataEvent event) noexcept override;
  TDataSet* OpenDataSet() const;
  void TakePosition() noexcept;
  void TakeTitles() noexcept;
  // Does the reading the last notifications asked for, if any; throws what reading
  // throws (once: a failed read is not retried until the next change).
  void Refresh();
  void LayoutChanged();
  // Reads the window; `reload` false keeps the texts when the window did not move.
  void TakeSnapshot(bool reload);
  QString ShownText(int row, int field) const;
  void SyncWindowSize();
  void ApplyMargins();
  void PlaceChildren();
  void GeometryChanged();
  void EnsureColumnVisible(int field);
  void UpdateScrollBars();
  void SetDefaultColumnWidths();
  void SelectRow(int row);
  void MoveByKey(const QKeyEvent& key);
  void ScrollByWheel(const QWheelEvent& event);
  void PaintIndicator(QPainter& painter, const QRect& rect);
  int IndicatorWidth() const;
  int TitleHeight() const;

  TDataSource* data_source_ = nullptr;
  TDBGridOptions options_ = TDBGridOptions::Default();
  Position position_;
  Snapshot shown_;
  bool layout_stale_ = false;
  bool texts_stale_ = false;
  bool refresh_posted_ = false;
  int current_column_ = 0;
  int wheel_remainder_ = 0;
  bool syncing_scroll_bars_ = false;
  TitleModel* titles_;
  QHeaderView* title_row_;
  IndicatorColumn* indicator_;
};

}  // namespace tableclip
