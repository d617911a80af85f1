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
// Cells: see cell_text.h. A cell too narrow for its text shows it cut with "…" and
// its tooltip holds the whole value. Double-clicking a title's right border fits that
// column to its title and the rows shown.
//
// Vertical scroll bar: value = first record of the window - 1, range up to the last full
// page of the whole table once the data set's RecordCount is known. While it is -1 it is
// asked again, first after kCountPollMs, then less and less often up to every
// kMaxCountPollMs, never while controls are disabled; meanwhile the range reaches one
// page past the records fetched so far, so dragging to the bottom fetches the next page
// and the range grows. Dragging the thumb moves the current record with the view, to the
// row of the window as far down as the thumb is down its track: the top makes the first
// record current, the bottom the last, the middle one near the middle. Arrows, track
// clicks and the wheel scroll the window, moving the cursor only to keep it inside. The
// arithmetic of these rules is scroll_mapping.h's.
//
// Columns: the default ones, one per field in the data set's field order. Dragging a
// title moves its field (TDataSet::MoveField), so every copy writes the fields in the
// order shown; widths stay with their fields.
//
// Input: Up/Down are Prior/Next, PgUp/PgDn MoveBy(-/+ visible rows), Ctrl+Home/Ctrl+End
// First/Last; Home/End scroll sideways to either end; Left/Right with dgRowSelect scroll
// by one column (without it they pick the current column). The wheel scrolls the window
// by the desktop's wheel lines; a click makes its row current. Every other key is
// ignored.
//
// Accessibility clients see a table (db_grid_accessible.h).
//
// Thread: the grid belongs to the thread that made it, the window's; its operations and
// its notifications assert so in debug builds (thread_check.h).

#include <QAbstractScrollArea>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/base/thread_check.h"
#include "platform/data/data_source.h"
#include "platform/data/scoped_observation.h"
#include "platform/grid.h"
#include "platform/ui/db_grid_options.h"

class QHeaderView;
class QHelpEvent;
class QTimer;

namespace tableclip {

class TitleModel;
class IndicatorColumn;

class TDBGrid : public QAbstractScrollArea, public GridView, private DataSetObserver {
  Q_OBJECT

 public:
  explicit TDBGrid(QWidget* parent = nullptr);
  ~TDBGrid() override;

  // GridView.
  TDataSource* DataSource() const override { return source_.Get(); }
  // 1 + the current record's place in the window; 1 when there is no current record.
  int Row() const override;
  int VisibleRowCount() const override;
  void SetFocus() override { setFocus(Qt::OtherFocusReason); }

  // The grid observes `source` from now on, and shows its data set; nullptr detaches it.
  // A source destroyed first detaches itself (the grid then shows nothing).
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
  // The texts as read last, without reading: ShownText before it is cut to the column's
  // width, DrawnText as drawn (cut with "…" when the column is too narrow).
  QString ShownText(int row, int field) const;
  QString DrawnText(int row, int field) const;
  // The rectangle of that cell in the viewport's coordinates.
  QRect CellRect(int row, int field) const;
  // The data rows, the columns and the row of the current record (1-based; 0 without
  // one) as read last.
  int ShownRowCount() const { return shown_.rows; }
  int ColumnCount() const { return shown_.field_count; }
  int CurrentRow() const { return shown_.current_row; }
  // The title of column `field`; empty when there is no such column.
  QString Title(int field) const;
  // Makes data row `row` (1-based) current, as a click on it does; a row not shown does
  // nothing. Throws what reading the data set throws.
  void MakeRowCurrent(int row);
  // Fits column `field` to its title and the rows shown, as double-clicking its title's
  // border does.
  void FitColumn(int field);

  // How often the record count is asked for while it is unknown: at first, and at most.
  static constexpr int kCountPollMs = 100;
  static constexpr int kMaxCountPollMs = 1000;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  bool viewportEvent(QEvent* event) override;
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
  void SyncWindowSize();
  void ApplyMargins();
  void PlaceChildren();
  void GeometryChanged();
  void EnsureColumnVisible(int field);
  void UpdateScrollBars();
  void SetDefaultColumnWidths();
  int ContentWidth(int field) const;
  void PollRecordCount();
  void DragTo(int position);
  void ScrollByColumn(int step);
  void ColumnMoved(int from_visual, int to_visual);
  void ShowTip(QHelpEvent& event);
  void SelectRow(int row);
  void MoveByKey(const QKeyEvent& key);
  void ScrollByWheel(const QWheelEvent& event);
  void PaintIndicator(QPainter& painter, const QRect& rect);
  int IndicatorWidth() const;
  int TitleHeight() const;

  ScopedObservation<TDataSource> source_{*this};
  TDBGridOptions options_ = TDBGridOptions::Default();
  Position position_;
  Snapshot shown_;
  bool layout_stale_ = false;
  bool texts_stale_ = false;
  bool records_stale_ = false;  // another program changed the records: read them all again
  bool refresh_posted_ = false;
  int current_column_ = 0;
  int wheel_remainder_ = 0;
  bool syncing_scroll_bars_ = false;
  bool moving_back_ = false;
  // The record count as read last; -1 while unknown.
  std::int64_t record_count_ = -1;
  // The result column and title of each column: widths stay with them across a move.
  struct ColumnKey {
    int field_no;
    QString title;
    bool operator==(const ColumnKey&) const = default;
  };
  std::vector<ColumnKey> columns_;
  // Set when the fields were moved: the widths by result column, the current column's
  // result column and the sideways scroll, for the next layout to keep.
  struct KeptColumns {
    std::vector<int> widths;
    int current_field_no = -1;
    int offset = 0;
  };
  std::optional<KeptColumns> kept_columns_;
  TitleModel* titles_;
  QHeaderView* title_row_;
  IndicatorColumn* indicator_;
  QTimer* count_timer_;
  [[no_unique_address]] ThreadCheck thread_;
};

}  // namespace tableclip
