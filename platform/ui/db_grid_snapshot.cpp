// The grid's observation of the data set and its snapshot of the record window. A
// notification takes only the cursor's place and marks what is stale; Refresh, behind the
// failure boundary, reads the window's texts into the snapshot that paint draws.

#include <QMetaObject>
#include <QTimer>
#include <utility>

#include "platform/ui/cell_text.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/db_grid_accessible.h"
#include "platform/ui/db_grid_indicator.h"
#include "platform/ui/guarded.h"

namespace tableclip {

TDataSet* TDBGrid::OpenDataSet() const {
  if (DataSource() == nullptr) return nullptr;
  TDataSet* data_set = DataSource()->DataSet();
  return data_set != nullptr && data_set->Active() ? data_set : nullptr;
}

void TDBGrid::DataSetChanged(DataEvent event) noexcept {
  thread_.Assert();
  if (event == DataEvent::kLayoutChanged) {
    layout_stale_ = true;
    record_count_ = -1;
    TakeTitles();
  }
  if (event == DataEvent::kDataChanged) records_stale_ = true;
  texts_stale_ = true;
  TakePosition();
  UpdateScrollBars();
  // Read from the event loop unless the handler that caused the change reads first.
  if (!refresh_posted_) {
    refresh_posted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          refresh_posted_ = false;
          Guarded([this] { Refresh(); });
        },
        Qt::QueuedConnection);
  }
}

void TDBGrid::TakePosition() noexcept {
  Position at;
  if (TDataSet* data_set = OpenDataSet()) {
    at.first = data_set->WindowFirst();
    if (!data_set->IsEmpty()) at.current_row = static_cast<int>(data_set->RecNo() - at.first + 1);
    at.known_records = data_set->KnownRecordCount();
    at.all_known = data_set->AllRecordsKnown();
  }
  position_ = at;
}

// The flags are cleared before reading: a read that fails is shown once, not again at
// every later refresh, and the grid keeps the texts it had. While controls are disabled
// the grid reads nothing; their last enable notifies again.
void TDBGrid::Refresh() {
  thread_.Assert();
  if (DataSource() != nullptr && DataSource()->DataSet() != nullptr &&
      DataSource()->DataSet()->ControlsDisabled()) {
    return;
  }
  const bool reload = std::exchange(records_stale_, false);
  if (std::exchange(layout_stale_, false)) {
    LayoutChanged();
  } else if (texts_stale_) {
    TakeSnapshot(reload);
  }
}

void TDBGrid::TakeSnapshot(bool reload) {
  texts_stale_ = false;
  Snapshot shot;
  if (TDataSet* data_set = OpenDataSet()) {
    shot.field_count = data_set->FieldCount();
    shot.first = data_set->WindowFirst();
    shot.rows = data_set->WindowRecordCount();
    if (!data_set->IsEmpty()) {
      shot.current_row = static_cast<int>(data_set->RecNo() - shot.first + 1);
    }
    // The records are read-only: when only the cursor moved inside the window, the
    // texts drawn are those already taken.
    if (!reload && shot.first == shown_.first && shot.rows == shown_.rows &&
        shot.field_count == shown_.field_count) {
      shot.cells = std::move(shown_.cells);
      shot.right_aligned = std::move(shown_.right_aligned);
    } else {
      shot.cells.reserve(static_cast<std::size_t>(shot.rows * shot.field_count));
      std::string text;
      for (int row = 0; row < shot.rows; ++row) {
        for (int field = 0; field < shot.field_count; ++field) {
          text.clear();
          data_set->AppendRecordFieldHead(shot.first + row, field, kShownBytes, text);
          shot.cells.push_back(DisplayText(text));
        }
      }
      for (int field = 0; field < shot.field_count; ++field) {
        shot.right_aligned.push_back(IsNumeric(data_set->Fields(field).DataType()));
      }
    }
  }
  const bool contents_changed = reload || shot.first != shown_.first || shot.rows != shown_.rows ||
                                shot.field_count != shown_.field_count;
  const bool current_changed = contents_changed || shot.current_row != shown_.current_row;
  shown_ = std::move(shot);
  TakePosition();  // reading the window may have found more records
  TDataSet* data_set = OpenDataSet();
  record_count_ = data_set != nullptr ? data_set->RecordCount() : 0;
  if (record_count_ < 0) {
    if (!count_timer_->isActive()) count_timer_->start(kCountPollMs);
  } else {
    count_timer_->stop();
  }
  UpdateScrollBars();
  viewport()->update();
  indicator_->update();
  GridAccessibleChanged(*this, contents_changed, current_changed);
}

void TDBGrid::SyncWindowSize() {
  if (DataSource() == nullptr || DataSource()->DataSet() == nullptr) return;
  TDataSet& data_set = *DataSource()->DataSet();
  const int rows = std::max(1, VisibleRowCount());
  if (data_set.WindowSize() != rows) data_set.SetWindowSize(rows);
}

}  // namespace tableclip
