#include "platform/ui/db_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>
#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

#include "platform/ui/cell_text.h"
#include "platform/ui/db_grid_accessible.h"
#include "platform/ui/guarded.h"
#include "platform/ui/title_model.h"

namespace tableclip {
namespace {

constexpr int kIndicatorWidth = 12;
constexpr int kCellPadding = 2;
constexpr int kMinColumnWidth = 32;
constexpr int kMaxDefaultColumnWidth = 200;
const QColor kLineColor(0xc0, 0xc0, 0xc0);

// The part of a cell that text may cover.
QRect TextArea(const QRect& cell) { return cell.adjusted(kCellPadding, 0, -kCellPadding - 1, -1); }

// The cursor stands as far down the window as the thumb stands down its track.
std::int64_t RowForThumb(int position, int maximum, int rows) {
  return static_cast<std::int64_t>(
      std::llround(double(std::clamp(position, 0, maximum)) * (rows - 1) / maximum));
}

int ClampToInt(std::int64_t value) {
  return static_cast<int>(std::clamp<std::int64_t>(value, 0, INT_MAX));
}

}  // namespace

// The indicator column beside the data rows, with the empty cell above it in the title
// row. It lies outside the scrolled area, so it is a widget of its own.
class IndicatorColumn : public QWidget {
 public:
  explicit IndicatorColumn(TDBGrid& grid) : QWidget(&grid), grid_(grid) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    grid_.PaintIndicator(painter, rect());
  }
  void mousePressEvent(QMouseEvent* event) override {
    Guarded([&] {
      grid_.Refresh();
      const int y = static_cast<int>(event->position().y()) - grid_.TitleHeight();
      if (y >= 0) grid_.SelectRow(y / grid_.RowHeight() + 1);
      grid_.setFocus(Qt::MouseFocusReason);
      grid_.Refresh();
    });
  }

 private:
  TDBGrid& grid_;
};

TDBGrid::TDBGrid(QWidget* parent)
    : QAbstractScrollArea(parent),
      titles_(new TitleModel(this)),
      title_row_(new QHeaderView(Qt::Horizontal, this)),
      indicator_(new IndicatorColumn(*this)),
      count_timer_(new QTimer(this)) {
  setFocusPolicy(Qt::StrongFocus);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(true);
  indicator_->setAutoFillBackground(false);

  title_row_->setModel(titles_);
  title_row_->setFocusPolicy(Qt::NoFocus);
  title_row_->setHighlightSections(false);
  title_row_->setStretchLastSection(false);
  title_row_->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  title_row_->setMinimumSectionSize(8);
  auto columns_changed = [this] {
    Guarded([this] {
      UpdateScrollBars();
      viewport()->update();
    });
  };
  connect(title_row_, &QHeaderView::sectionResized, this, columns_changed);
  connect(title_row_, &QHeaderView::sectionMoved, this,
          [this](int, int from, int to) { Guarded([&] { ColumnMoved(from, to); }); });
  connect(title_row_, &QHeaderView::sectionHandleDoubleClicked, this,
          [this](int field) { Guarded([&] { FitColumn(field); }); });
  // A drag the window could not follow all the way leaves the thumb where the window is.
  connect(verticalScrollBar(), &QScrollBar::sliderReleased, this,
          [this] { Guarded([this] { UpdateScrollBars(); }); });
  count_timer_->setInterval(kCountPollMs);
  connect(count_timer_, &QTimer::timeout, this, [this] { Guarded([this] { PollRecordCount(); }); });

  SetOptions(options_);
}

// The link to the source goes by itself.
TDBGrid::~TDBGrid() = default;

int TDBGrid::Row() const { return position_.current_row > 0 ? position_.current_row : 1; }

int TDBGrid::VisibleRowCount() const { return std::max(0, viewport()->height() / RowHeight()); }

int TDBGrid::RowHeight() const { return fontMetrics().height() + 4; }

int TDBGrid::TitleHeight() const { return options_.Contains(dgTitles) ? RowHeight() : 0; }

int TDBGrid::IndicatorWidth() const { return options_.Contains(dgIndicator) ? kIndicatorWidth : 0; }

QString TDBGrid::CellText(int row, int field) {
  Refresh();
  return ShownText(row, field);
}

QString TDBGrid::ShownText(int row, int field) const {
  if (row < 1 || row > shown_.rows || field < 0 || field >= shown_.field_count) return {};
  return shown_.cells[static_cast<std::size_t>((row - 1) * shown_.field_count + field)];
}

QRect TDBGrid::CellRect(int row, int field) const {
  return QRect(title_row_->sectionViewportPosition(field), (row - 1) * RowHeight(),
               title_row_->sectionSize(field), RowHeight());
}

QString TDBGrid::DrawnText(int row, int field) const {
  return FittedText(ShownText(row, field), QFontMetricsF(font()),
                    TextArea(CellRect(row, field)).width());
}

QString TDBGrid::Title(int field) const {
  return titles_->headerData(field, Qt::Horizontal).toString();
}

void TDBGrid::SetDataSource(TDataSource* source) {
  if (source == source_.Get()) return;
  source_.Observe(source);
  DataSetChanged(DataEvent::kLayoutChanged);
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  if (options.Contains(dgRowSelect)) options = options - dgEditing - dgAlwaysShowEditor;
  options_ = options;
  const bool resizable = options_.Contains(dgColumnResize);
  title_row_->setSectionsMovable(resizable);
  title_row_->setSectionResizeMode(resizable ? QHeaderView::Interactive : QHeaderView::Fixed);
  title_row_->setSectionsClickable(options_.Contains(dgTitleClick));
  ApplyMargins();
  GeometryChanged();
  Refresh();
  viewport()->update();
  indicator_->update();
}

TDataSet* TDBGrid::OpenDataSet() const {
  if (DataSource() == nullptr) return nullptr;
  TDataSet* data_set = DataSource()->DataSet();
  return data_set != nullptr && data_set->Active() ? data_set : nullptr;
}

void TDBGrid::DataSetChanged(DataEvent event) noexcept {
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
          data_set->AppendRecordFieldText(shot.first + row, field, text);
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
    count_timer_->setInterval(std::min(kMaxCountPollMs, count_timer_->interval() * 3 / 2));
  }
  if (count == record_count_) return;
  record_count_ = count;
  if (count >= 0) count_timer_->stop();
  UpdateScrollBars();
}

void TDBGrid::SyncWindowSize() {
  if (DataSource() == nullptr || DataSource()->DataSet() == nullptr) return;
  TDataSet& data_set = *DataSource()->DataSet();
  const int rows = std::max(1, VisibleRowCount());
  if (data_set.WindowSize() != rows) data_set.SetWindowSize(rows);
}

void TDBGrid::ApplyMargins() {
  setViewportMargins(IndicatorWidth(), TitleHeight(), 0, 0);
  title_row_->setVisible(options_.Contains(dgTitles));
  indicator_->setVisible(options_.Contains(dgIndicator));
  title_row_->setFixedHeight(std::max(1, TitleHeight()));
  PlaceChildren();
}

void TDBGrid::PlaceChildren() {
  const QRect area = viewport()->geometry();
  const int title_height = TitleHeight();
  const int indicator_width = IndicatorWidth();
  title_row_->setGeometry(area.x(), area.y() - title_height, area.width(), title_height);
  indicator_->setGeometry(area.x() - indicator_width, area.y() - title_height, indicator_width,
                          area.height() + title_height);
}

void TDBGrid::GeometryChanged() {
  PlaceChildren();
  SyncWindowSize();
  UpdateScrollBars();
}

int TDBGrid::ContentWidth(int field) const {
  const QFontMetricsF metrics(font());
  int width = 0;
  for (int row = 1; row <= shown_.rows; ++row) {
    width = std::max(width, TextWidth(ShownText(row, field), metrics));
  }
  // The title's own measure includes the header style's margins.
  return std::max(width + 2 * kCellPadding + 1, title_row_->sectionSizeHint(field));
}

void TDBGrid::SetDefaultColumnWidths() {
  for (int field = 0; field < title_row_->count(); ++field) {
    title_row_->resizeSection(
        field, std::clamp(ContentWidth(field), kMinColumnWidth, kMaxDefaultColumnWidth));
  }
}

void TDBGrid::FitColumn(int field) {
  if (field < 0 || field >= title_row_->count()) return;
  title_row_->resizeSection(field, std::max(title_row_->minimumSectionSize(), ContentWidth(field)));
}

void TDBGrid::UpdateScrollBars() {
  syncing_scroll_bars_ = true;
  const int page = std::max(1, VisibleRowCount());
  const std::int64_t count = position_.all_known ? position_.known_records : record_count_;
  const std::int64_t last_first = count >= 0 ? count - page : position_.known_records;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(0, ClampToInt(last_first));
  vertical->setPageStep(page);
  vertical->setSingleStep(1);
  // While the thumb is dragged it stays under the mouse: the window follows it.
  if (!vertical->isSliderDown()) vertical->setValue(ClampToInt(position_.first - 1));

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
        data_set->ScrollWindowTo(verticalScrollBar()->value() + 1);
      }
      Refresh();
    }
  });
}

void TDBGrid::DragTo(int position) {
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || data_set->IsEmpty()) return;
  const int maximum = verticalScrollBar()->maximum();
  const std::int64_t first = std::int64_t{position} + 1;
  const std::int64_t count = data_set->RecordCount();
  if (count > 0 && maximum > 0 && first <= count) {
    // The count is known: the record is reached first, by the data set's own far jump,
    // and the window then only reads the few records around it.
    const int rows =
        static_cast<int>(std::min<std::int64_t>(data_set->WindowSize(), count - first + 1));
    data_set->SetRecNo(first + RowForThumb(position, maximum, rows));
    data_set->ScrollWindowTo(first);
    return;
  }
  data_set->ScrollWindowTo(first);
  const int rows = data_set->WindowRecordCount();
  if (rows == 0 || maximum <= 0) return;
  const std::int64_t rec_no = data_set->WindowFirst() + RowForThumb(position, maximum, rows);
  if (rec_no != data_set->RecNo()) data_set->SetRecNo(rec_no);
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

bool TDBGrid::event(QEvent* event) {
  // The base class hands input and paint to the handlers below, each guarded itself.
  const bool result = QAbstractScrollArea::event(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) {
    Guarded([this] {
      ApplyMargins();
      GeometryChanged();
      Refresh();
    });
  }
  return result;
}

// The scroll area calls this when its viewport changes size, which every resize of the
// grid that matters does: the layout depends on the viewport alone.
void TDBGrid::resizeEvent(QResizeEvent*) {
  Guarded([this] {
    GeometryChanged();
    Refresh();
  });
}

void TDBGrid::MakeRowCurrent(int row) {
  Refresh();
  SelectRow(row);
  Refresh();
}

void TDBGrid::SelectRow(int row) {
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || shown_.current_row == 0 || row < 1 || row > shown_.rows) return;
  if (row != shown_.current_row) data_set->MoveBy(row - shown_.current_row);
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

void TDBGrid::keyPressEvent(QKeyEvent* event) {
  event->accept();
  Guarded([&] { MoveByKey(*event); });
}

void TDBGrid::MoveByKey(const QKeyEvent& key) {
  TDataSet* data_set = OpenDataSet();
  const bool control = key.modifiers() & Qt::ControlModifier;
  const int page = std::max(1, VisibleRowCount());
  QScrollBar* horizontal = horizontalScrollBar();
  const bool row_select = options_.Contains(dgRowSelect);
  switch (key.key()) {
    case Qt::Key_Up:
      if (data_set) data_set->Prior();
      break;
    case Qt::Key_Down:
      if (data_set) data_set->Next();
      break;
    case Qt::Key_PageUp:
      if (data_set) data_set->MoveBy(-page);
      break;
    case Qt::Key_PageDown:
      if (data_set) data_set->MoveBy(page);
      break;
    case Qt::Key_Home:
      if (control) {
        if (data_set) data_set->First();
      } else {
        horizontal->setValue(horizontal->minimum());
      }
      break;
    case Qt::Key_End:
      if (control) {
        if (data_set) data_set->Last();
      } else {
        horizontal->setValue(horizontal->maximum());
      }
      break;
    case Qt::Key_Left:
    case Qt::Key_Right: {
      const int step = key.key() == Qt::Key_Left ? -1 : 1;
      if (row_select) {
        ScrollByColumn(step);
      } else if (title_row_->count() > 0) {
        const int visual =
            std::clamp(title_row_->visualIndex(current_column_) + step, 0, title_row_->count() - 1);
        current_column_ = title_row_->logicalIndex(visual);
        EnsureColumnVisible(current_column_);
        viewport()->update();
      }
      break;
    }
    default:
      // The grid is read-only: typing edits nothing.
      break;
  }
  Refresh();
}

void TDBGrid::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  Guarded([&] {
    // The click picks among the rows drawn, which the latest change may not have reached.
    Refresh();
    const QPoint at = event->position().toPoint();
    const int field = title_row_->logicalIndexAt(at.x());
    if (field >= 0 && !options_.Contains(dgRowSelect)) {
      current_column_ = field;
      viewport()->update();
    }
    SelectRow(at.y() / RowHeight() + 1);
    Refresh();
  });
}

bool TDBGrid::viewportEvent(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    Guarded([&] { ShowTip(*static_cast<QHelpEvent*>(event)); });
    return true;
  }
  return QAbstractScrollArea::viewportEvent(event);
}

void TDBGrid::ShowTip(QHelpEvent& event) {
  Refresh();
  const QPoint at = event.pos();
  const int row = at.y() / RowHeight() + 1;
  const int field = title_row_->logicalIndexAt(at.x());
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || data_set->ControlsDisabled() || field < 0 ||
      field >= shown_.field_count || row > shown_.rows ||
      DrawnText(row, field) == ShownText(row, field)) {
    QToolTip::hideText();
    event.ignore();
    return;
  }
  std::string text;
  data_set->AppendRecordFieldText(shown_.first + row - 1, field, text);
  QToolTip::showText(event.globalPos(), TipText(text), viewport(), CellRect(row, field));
}

void TDBGrid::wheelEvent(QWheelEvent* event) {
  event->accept();
  Guarded([&] { ScrollByWheel(*event); });
}

void TDBGrid::ScrollByWheel(const QWheelEvent& event) {
  const QPoint delta = event.angleDelta();
  if (delta.x() != 0) {
    QScrollBar* horizontal = horizontalScrollBar();
    horizontal->setValue(horizontal->value() - delta.x() * horizontal->singleStep() / 40);
  }
  TDataSet* data_set = OpenDataSet();
  if (data_set == nullptr || delta.y() == 0) return;
  wheel_remainder_ += delta.y();
  const int notches = wheel_remainder_ / 120;
  wheel_remainder_ -= notches * 120;
  if (notches == 0) return;
  const std::int64_t first = std::max<std::int64_t>(
      1, position_.first - std::int64_t{notches} * QApplication::wheelScrollLines());
  data_set->ScrollWindowTo(first);
  Refresh();
}

// Paint reads no record: it draws the snapshot, so it cannot fail on a read.
void TDBGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  const QPalette& colors = palette();
  const int row_height = RowHeight();
  const bool row_select = options_.Contains(dgRowSelect);
  const int content_right = title_row_->length() - title_row_->offset();
  const int bottom = event->rect().bottom();
  for (int row = 0; row < shown_.rows && row * row_height <= bottom; ++row) {
    const int top = row * row_height;
    const bool current = row + 1 == shown_.current_row;
    if (current && row_select) {
      painter.fillRect(QRect(0, top, content_right, row_height), colors.brush(QPalette::Highlight));
    }
    for (int visual = 0; visual < title_row_->count(); ++visual) {
      const int field = title_row_->logicalIndex(visual);
      if (title_row_->isSectionHidden(field) || field >= shown_.field_count) continue;
      const int left = title_row_->sectionViewportPosition(field);
      const int width = title_row_->sectionSize(field);
      if (left + width <= 0 || left >= viewport()->width()) continue;
      const QRect cell(left, top, width, row_height);
      const bool highlighted = current && (row_select || field == current_column_);
      if (highlighted && !row_select) painter.fillRect(cell, colors.brush(QPalette::Highlight));
      painter.setPen(colors.color(highlighted ? QPalette::HighlightedText : QPalette::Text));
      const bool right = shown_.right_aligned[static_cast<std::size_t>(field)];
      painter.drawText(
          TextArea(cell),
          (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine,
          DrawnText(row + 1, field));
      if (options_.Contains(dgColLines)) {
        painter.setPen(kLineColor);
        painter.drawLine(left + width - 1, top, left + width - 1, top + row_height - 1);
      }
    }
    if (options_.Contains(dgRowLines)) {
      painter.setPen(kLineColor);
      painter.drawLine(0, top + row_height - 1, content_right - 1, top + row_height - 1);
    }
  }
}

void TDBGrid::PaintIndicator(QPainter& painter, const QRect& rect) {
  const QPalette& colors = palette();
  painter.fillRect(rect, colors.brush(QPalette::Button));
  const int title_height = TitleHeight();
  const int row_height = RowHeight();
  const int right = rect.width() - 1;
  auto cell_edges = [&](int top, int height) {
    painter.setPen(colors.color(QPalette::Light));
    painter.drawLine(0, top, right - 1, top);
    painter.drawLine(0, top, 0, top + height - 2);
    painter.setPen(colors.color(QPalette::Dark));
    painter.drawLine(0, top + height - 1, right, top + height - 1);
    painter.drawLine(right, top, right, top + height - 1);
  };
  if (title_height > 0) cell_edges(0, title_height);
  for (int row = 0; row < shown_.rows; ++row) {
    const int top = title_height + row * row_height;
    cell_edges(top, row_height);
    if (row + 1 == shown_.current_row) {
      // The triangle pointing at the current record.
      const int x = rect.width() / 2 - 2;
      const int y = top + row_height / 2;
      const QPoint triangle[] = {{x, y - 4}, {x + 4, y}, {x, y + 4}};
      painter.setPen(Qt::NoPen);
      painter.setBrush(colors.brush(QPalette::WindowText));
      painter.drawPolygon(triangle, 3);
      painter.setBrush(Qt::NoBrush);
    }
  }
}

}  // namespace tableclip
