// The grid's frame: its parts made and wired, its options, and where the title row, the
// indicator column and the viewport go. Reading the data set is db_grid_snapshot.cpp's,
// the scroll bars db_grid_scrolling.cpp's, columns db_grid_columns.cpp's, input
// db_grid_input.cpp's and drawing db_grid_paint.cpp's.

#include "platform/ui/db_grid.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>

#include "platform/ui/cell_area.h"
#include "platform/ui/cell_text.h"
#include "platform/ui/db_grid_indicator.h"
#include "platform/ui/guarded.h"
#include "platform/ui/title_model.h"

namespace tableclip {
namespace {

constexpr int kIndicatorWidth = 12;

}  // namespace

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

int TDBGrid::Row() const {
  thread_.Assert();
  return position_.current_row > 0 ? position_.current_row : 1;
}

int TDBGrid::VisibleRowCount() const {
  thread_.Assert();
  return std::max(0, viewport()->height() / RowHeight());
}

int TDBGrid::RowHeight() const { return fontMetrics().height() + 4; }

int TDBGrid::TitleHeight() const { return options_.Contains(dgTitles) ? RowHeight() : 0; }

int TDBGrid::IndicatorWidth() const { return options_.Contains(dgIndicator) ? kIndicatorWidth : 0; }

QString TDBGrid::CellText(int row, int field) {
  thread_.Assert();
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
  thread_.Assert();
  if (source == source_.Get()) return;
  source_.Observe(source);
  DataSetChanged(DataEvent::kLayoutChanged);
}

void TDBGrid::SetOptions(TDBGridOptions options) {
  thread_.Assert();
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

}  // namespace tableclip
