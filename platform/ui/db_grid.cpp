#include "platform/ui/db_grid.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <climits>
#include <utility>

#include "platform/ui/guarded.h"
#include "platform/ui/title_model.h"

namespace tableclip {
namespace {

constexpr int kIndicatorWidth = 12;
constexpr int kCellPadding = 2;
constexpr int kMinColumnWidth = 32;
constexpr int kMaxDefaultColumnWidth = 200;
// A cell shows at most this much of its text: enough to fill any screen, and a
// megabyte memo does not slow the drawing down.
constexpr std::size_t kMaxShownLength = 1000;
const QColor kLineColor(0xc0, 0xc0, 0xc0);

// The text drawn for a field (UTF-8), converted once here: on one line, each line break
// (CR LF, CR or LF) as a space. Only a head of the text is converted: no code unit drawn
// takes more than three bytes, and a cut character past what is drawn does not matter.
QString DisplayText(std::string_view utf8) {
  const QString text = QString::fromUtf8(
      utf8.data(), static_cast<qsizetype>(std::min(utf8.size(), 3 * kMaxShownLength + 3)));
  QString shown;
  shown.reserve(static_cast<qsizetype>(std::min<std::size_t>(text.size(), kMaxShownLength)));
  for (qsizetype i = 0;
       i < text.size() && static_cast<std::size_t>(shown.size()) < kMaxShownLength; ++i) {
    QChar c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    if (c == u'\r' || c == u'\n') c = u' ';
    shown.append(c);
  }
  return shown;
}

bool IsNumber(FieldKind kind) {
  switch (kind) {
    case FieldKind::kSmallInt:
    case FieldKind::kWord:
    case FieldKind::kInteger:
    case FieldKind::kAutoInc:
    case FieldKind::kLongWord:
    case FieldKind::kLargeInt:
    case FieldKind::kFloat:
    case FieldKind::kCurrency:
    case FieldKind::kSingle:
    case FieldKind::kExtended:
    case FieldKind::kBcd:
    case FieldKind::kFmtBcd:
      return true;
    default:
      return false;
  }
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
      indicator_(new IndicatorColumn(*this)) {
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
  connect(title_row_, &QHeaderView::sectionMoved, this, columns_changed);

  SetOptions(options_);
}

// Only the link goes: a grid on its way out has nothing left to lay out or draw.
TDBGrid::~TDBGrid() {
  if (data_source_ != nullptr) data_source_->RemoveObserver(this);
}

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

void TDBGrid::SetDataSource(TDataSource* source) {
  if (source == data_source_) return;
  if (data_source_ != nullptr) data_source_->RemoveObserver(this);
  data_source_ = source;
  if (data_source_ != nullptr) data_source_->AddObserver(this);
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
  if (data_source_ == nullptr) return nullptr;
  TDataSet* data_set = data_source_->DataSet();
  return data_set != nullptr && data_set->Active() ? data_set : nullptr;
}

void TDBGrid::DataSetChanged(DataEvent event) noexcept {
  if (event == DataEvent::kLayoutChanged) {
    layout_stale_ = true;
    TakeTitles();
  }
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
  if (data_source_ != nullptr && data_source_->DataSet() != nullptr &&
      data_source_->DataSet()->ControlsDisabled()) {
    return;
  }
  if (std::exchange(layout_stale_, false)) {
    LayoutChanged();
  } else if (texts_stale_) {
    TakeSnapshot(/*reload=*/false);
  }
}

// The field names are the data set's own, known without reading a record.
void TDBGrid::TakeTitles() noexcept {
  std::vector<QString> titles;
  TDataSet* data_set = data_source_ != nullptr ? data_source_->DataSet() : nullptr;
  if (data_set != nullptr) {
    for (int field = 0; field < data_set->FieldCount(); ++field) {
      const std::u16string& name = data_set->Fields(field).FieldName();
      titles.push_back(QString::fromUtf16(name.data(), static_cast<qsizetype>(name.size())));
    }
  }
  titles_->SetTitles(std::move(titles));
  current_column_ = 0;
}

void TDBGrid::LayoutChanged() {
  SyncWindowSize();
  TakeSnapshot(/*reload=*/true);
  SetDefaultColumnWidths();
  horizontalScrollBar()->setValue(0);
  UpdateScrollBars();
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
        shot.right_aligned.push_back(IsNumber(data_set->Fields(field).DataType()));
      }
    }
  }
  shown_ = std::move(shot);
  TakePosition();  // reading the window may have found more records
  UpdateScrollBars();
  viewport()->update();
  indicator_->update();
}

void TDBGrid::SyncWindowSize() {
  if (data_source_ == nullptr || data_source_->DataSet() == nullptr) return;
  TDataSet& data_set = *data_source_->DataSet();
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

void TDBGrid::SetDefaultColumnWidths() {
  const QFontMetrics metrics = fontMetrics();
  for (int field = 0; field < shown_.field_count || field < title_row_->count(); ++field) {
    int width = metrics.horizontalAdvance(titles_->headerData(field, Qt::Horizontal).toString());
    for (int row = 1; row <= shown_.rows; ++row) {
      width = std::max(width, metrics.horizontalAdvance(ShownText(row, field)));
    }
    width += 2 * kCellPadding + 4;
    title_row_->resizeSection(field, std::clamp(width, kMinColumnWidth, kMaxDefaultColumnWidth));
  }
}

void TDBGrid::UpdateScrollBars() {
  syncing_scroll_bars_ = true;
  const int page = std::max(1, VisibleRowCount());
  const std::int64_t last_first =
      position_.all_known ? position_.known_records - page : position_.known_records;
  QScrollBar* vertical = verticalScrollBar();
  vertical->setRange(0, ClampToInt(last_first));
  vertical->setPageStep(page);
  vertical->setSingleStep(1);
  vertical->setValue(ClampToInt(position_.first - 1));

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
      if (TDataSet* data_set = OpenDataSet()) {
        data_set->ScrollWindowTo(verticalScrollBar()->value() + 1);
        Refresh();
      }
    }
  });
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
        horizontal->setValue(horizontal->value() + step * horizontal->singleStep());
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
      const QRect text_area = cell.adjusted(kCellPadding, 0, -kCellPadding - 1, -1);
      const QString text = ShownText(row + 1, field);
      // A number that does not fit shows its leading digits, as any other text does.
      const bool right = shown_.right_aligned[static_cast<std::size_t>(field)] &&
                         painter.fontMetrics().horizontalAdvance(text) <= text_area.width();
      painter.drawText(
          text_area,
          (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter | Qt::TextSingleLine, text);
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
