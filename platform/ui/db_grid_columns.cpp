// The grid's columns: titles taken from the data set's fields, default and fitted
// widths, a title dragged moving its field in the data set, and widths, the current
// column and the sideways scroll kept across such a move.

#include <QHeaderView>
#include <QScrollBar>
#include <algorithm>
#include <optional>
#include <utility>

#include "platform/ui/cell_area.h"
#include "platform/ui/cell_text.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/title_model.h"

namespace tableclip {
namespace {

constexpr int kMinColumnWidth = 32;
constexpr int kMaxDefaultColumnWidth = 200;

}  // namespace

// The field names are the data set's own, known without reading a record. The same
// fields in another order keep their widths, the current column and the sideways scroll.
void TDBGrid::TakeTitles() noexcept {
  std::vector<QString> titles;
  std::vector<ColumnKey> columns;
  TDataSet* data_set = DataSource() != nullptr ? DataSource()->DataSet() : nullptr;
  if (data_set != nullptr) {
    for (int field = 0; field < data_set->FieldCount(); ++field) {
      const TField& f = data_set->Fields(field);
      const std::u16string& name = f.FieldName();
      titles.push_back(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
      columns.push_back({f.FieldNo(), titles.back()});
    }
  }
  kept_columns_.reset();
  if (!columns.empty() && columns.size() == columns_.size() &&
      std::is_permutation(columns.begin(), columns.end(), columns_.begin())) {
    KeptColumns kept;
    kept.widths.resize(columns_.size());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      kept.widths[static_cast<std::size_t>(columns_[i].field_no)] =
          title_row_->sectionSize(static_cast<int>(i));
    }
    if (current_column_ >= 0 && current_column_ < static_cast<int>(columns_.size())) {
      kept.current_field_no = columns_[static_cast<std::size_t>(current_column_)].field_no;
    }
    kept.offset = horizontalScrollBar()->value();
    kept_columns_ = std::move(kept);
  }
  titles_->SetTitles(std::move(titles));
  columns_ = std::move(columns);
  current_column_ = 0;
}

void TDBGrid::LayoutChanged() {
  SyncWindowSize();
  TakeSnapshot(/*reload=*/true);
  if (std::optional<KeptColumns> kept = std::exchange(kept_columns_, std::nullopt)) {
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const int field_no = columns_[i].field_no;
      title_row_->resizeSection(static_cast<int>(i),
                                kept->widths[static_cast<std::size_t>(field_no)]);
      if (field_no == kept->current_field_no) current_column_ = static_cast<int>(i);
    }
    UpdateScrollBars();
    horizontalScrollBar()->setValue(kept->offset);
  } else {
    SetDefaultColumnWidths();
    horizontalScrollBar()->setValue(0);
    UpdateScrollBars();
  }
  title_row_->setOffset(horizontalScrollBar()->value());
}

int TDBGrid::ContentWidth(int field) const {
  const QFontMetricsF metrics(font());
  int width = 0;
  for (int row = 1; row <= shown_.rows; ++row) {
    width = std::max(width, TextWidth(ShownText(row, field), metrics));
  }
  // The title's own measure includes the header style's margins.
  return std::max(CellWidthFor(width), title_row_->sectionSizeHint(field));
}

void TDBGrid::SetDefaultColumnWidths() {
  for (int field = 0; field < title_row_->count(); ++field) {
    title_row_->resizeSection(
        field, std::clamp(ContentWidth(field), kMinColumnWidth, kMaxDefaultColumnWidth));
  }
}

void TDBGrid::FitColumn(int field) {
  thread_.Assert();
  if (field < 0 || field >= title_row_->count()) return;
  title_row_->resizeSection(field, std::max(title_row_->minimumSectionSize(), ContentWidth(field)));
}

void TDBGrid::ColumnMoved(int from_visual, int to_visual) {
  if (moving_back_) return;
  // The title row keeps the fields' order: the move goes to the data set, and the
  // titles follow its new order.
  moving_back_ = true;
  title_row_->moveSection(to_visual, from_visual);
  moving_back_ = false;
  // While controls are disabled a walk over the fields may be under way: the order stays.
  TDataSet* data_set = OpenDataSet();
  if (data_set != nullptr && !data_set->ControlsDisabled()) {
    data_set->MoveField(from_visual, to_visual);
    Refresh();
  }
  UpdateScrollBars();
  viewport()->update();
}

void TDBGrid::ScrollByColumn(int step) {
  QScrollBar* horizontal = horizontalScrollBar();
  const int at = horizontal->value();
  // The next column's left edge to the right, or the previous one to the left.
  int target = step > 0 ? horizontal->maximum() : horizontal->minimum();
  for (int visual = 0; visual < title_row_->count(); ++visual) {
    const int field = title_row_->logicalIndex(visual);
    if (title_row_->isSectionHidden(field)) continue;
    const int left = title_row_->sectionPosition(field);
    if (step > 0 && left > at) {
      target = std::min(left, target);
      break;
    }
    if (step < 0 && left < at) target = left;
  }
  horizontal->setValue(target);
}

void TDBGrid::EnsureColumnVisible(int field) {
  QScrollBar* horizontal = horizontalScrollBar();
  const int left = title_row_->sectionPosition(field);
  const int right = left + title_row_->sectionSize(field);
  if (left < horizontal->value()) {
    horizontal->setValue(left);
  } else if (right > horizontal->value() + viewport()->width()) {
    horizontal->setValue(std::min(left, right - viewport()->width()));
  }
}

}  // namespace tableclip
