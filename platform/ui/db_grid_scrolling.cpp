// The grid's scroll bars, kept on the record window and the columns; moving one scrolls
// them, a thumb drag moving the cursor with the view. While the record count is unknown it
// is polled. The vertical arithmetic is scroll_mapping.h's.

#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <optional>

#include "platform/ui/db_grid.h"
#include "platform/ui/guarded.h"
#include "platform/ui/scroll_mapping.h"

namespace tableclip {

void TDBGrid::UpdateScrollBars() {
  syncing_scroll_bars_ = true;
  const int page = std::max(1, VisibleRowCount());
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(
      0, ScrollMaximum(position_.known_records, position_.all_known, record_count_, page));
  vertical->setPageStep(page);
  vertical->setSingleStep(1);
  // While the thumb is dragged it stays under the mouse: the window follows it.
  if (!vertical->isSliderDown()) vertical->setValue(ScrollValue(position_.first));

  QScrollBar* horizontal = horizontalScrollBar();
  const int width = viewport()->width();
  horizontal->setRange(0, std::max(0, title_row_->length() - width));
  horizontal->setPageStep(std::max(1, width));
  horizontal->setSingleStep(16);
  syncing_scroll_bars_ = false;
}

void TDBGrid::scrollContentsBy(int dx, int dy) {
  Guarded([&] {
    if (dx != 0) {
      title_row_->setOffset(horizontalScrollBar()->value());
      viewport()->update();
    }
    if (dy != 0 && !syncing_scroll_bars_) {
      if (verticalScrollBar()->isSliderDown()) {
        DragTo(verticalScrollBar()->value());
      } else if (TDataSet* data_set = OpenDataSet()) {
        data_set->ScrollWindowTo(WindowFirstAt(verticalScrollBar()->value()));
      }
      Refresh();
    }
  });
}

void TDBGrid::DragTo(int position) {
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || data_set->IsEmpty()) return;
  const int maximum = verticalScrollBar()->maximum();
  const std::int64_t first = WindowFirstAt(position);
  if (const std::optional<DragTarget> target = KnownCountDragTarget(
          position, maximum, data_set->RecordCount(), data_set->WindowSize())) {
    data_set->SetRecNo(target->rec_no);
    data_set->ScrollWindowTo(target->window_first);
    return;
  }
  data_set->ScrollWindowTo(first);
  const int rows = data_set->WindowRecordCount();
  if (rows == 0 || maximum <= 0) return;
  const std::int64_t rec_no = data_set->WindowFirst() + RowForThumb(position, maximum, rows);
  if (rec_no != data_set->RecNo()) data_set->SetRecNo(rec_no);
}

void TDBGrid::PollRecordCount() {
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr) {
    count_timer_->stop();
    return;
  }
  // While controls are disabled the grid reads nothing of the data set.
  if (data_set->ControlsDisabled()) return;
  const std::int64_t count = data_set->RecordCount();
  if (count < 0) {
    // A data set that may never know its count is asked less and less often.
    count_timer_->setInterval(NextCountPollMs(count_timer_->interval(), kMaxCountPollMs));
  }
  if (count == record_count_) return;
  record_count_ = count;
  if (count >= 0) count_timer_->stop();
  UpdateScrollBars();
}

}  // namespace tableclip
