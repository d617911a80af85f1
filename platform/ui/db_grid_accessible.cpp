/*
 * Serves the grid to Qt's accessibility layer as a table whose cells hold just a row and a column
 * and ask the grid for everything else. Factory builds the table object; the table makes cells on
 * demand, registers them with QAccessible and keeps their ids until a model change or its own end
 * drops them. GridAccessibleChanged brings in the grid's news: the reset goes first, so the cell
 * then reported as selected is made after the old ones are gone. Rows count from 0 here, with -1
 * for the header, while the grid counts shown rows from 1.
 */
#include "platform/ui/db_grid_accessible.h"

#include <QAccessibleWidget>
#include <QHeaderView>
#include <QPointer>
#include <map>
#include <utility>

#include "platform/ui/db_grid.h"
#include "platform/ui/guarded.h"

namespace tableclip {
namespace {

class GridAccessible;

// A header cell (row -1) or a data cell of the grid, read from the grid when asked, so
// that it always tells what the grid shows at its place.
class CellAccessible : public QAccessibleInterface, public QAccessibleTableCellInterface {
 public:
  CellAccessible(TDBGrid* grid, int row, int column) : grid_(grid), row_(row), column_(column) {}

  bool isValid() const override {
    // A header's row -1 is below any row count, so headers stay valid in a grid without rows.
    // Lower bounds are not tested here because GridAccessible::Cell refuses such places before it
    // makes a cell.
    return grid_ != nullptr && column_ < grid_->ColumnCount() && row_ < grid_->ShownRowCount();
  }
  // A cell has no QObject, so Qt knows it by its registered id, and the events sent for it are
  // built from the interface.
  QObject* object() const override { return nullptr; }
  QWindow* window() const override;
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override {
    // Qt caches one interface per object, so this yields the same table each time; indexOfChild
    // compares against that pointer.
    return QAccessible::queryAccessibleInterface(grid_.data());
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (!isValid() || (t != QAccessible::Name && t != QAccessible::Value)) return {};
    return row_ < 0 ? grid_->Title(column_) : grid_->ShownText(row_ + 1, column_);
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override;
  QAccessible::Role role() const override {
    return row_ < 0 ? QAccessible::ColumnHeader : QAccessible::Cell;
  }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.readOnly = true;
    if (row_ >= 0) {
      state.selectable = true;
      state.selected = isSelected();
    }
    // A client may hold a cell while the grid shrinks: a cell of row 9 turns invalid once five
    // rows are shown.
    if (!isValid()) state.invalid = true;
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    // The caller casts the void pointer back to the table cell type, so it must hold the address
    // of that base, not of the whole object.
    return type == QAccessible::TableCellInterface
               ? static_cast<QAccessibleTableCellInterface*>(this)
               : nullptr;
  }

  // QAccessibleTableCellInterface.
  bool isSelected() const override {
    // CurrentRow() is 0 when no row is current, and a header's row_ + 1 is 0 too: without the
    // first test headers would then count as selected.
    return row_ >= 0 && grid_ != nullptr && row_ + 1 == grid_->CurrentRow();
  }
  QList<QAccessibleInterface*> columnHeaderCells() const override;
  QList<QAccessibleInterface*> rowHeaderCells() const override { return {}; }
  int columnIndex() const override { return column_; }
  int rowIndex() const override { return row_; }
  int columnExtent() const override { return 1; }
  int rowExtent() const override { return 1; }
  QAccessibleInterface* table() const override { return parent(); }

 private:
  // Becomes null by itself when the grid is destroyed, which the null tests above rely on.
  QPointer<TDBGrid> grid_;
  int row_;
  int column_;
};

class GridAccessible : public QAccessibleWidget, public QAccessibleTableInterface {
 public:
  explicit GridAccessible(TDBGrid* grid) : QAccessibleWidget(grid, QAccessible::Table) {}
  // The cells sit in Qt's own registry, so they would outlive the table if it did not delete them.
  ~GridAccessible() override { Forget(); }

  TDBGrid* Grid() const { return static_cast<TDBGrid*>(widget()); }

  // The interface of header cell (row -1) or cell (row, column), made once and kept
  // until the grid's contents change.
  QAccessibleInterface* Cell(int row, int column) const {
    if (column < 0 || column >= columnCount() || row < -1 || row >= rowCount()) return nullptr;
    // One lookup both finds and inserts: a new place gets an empty id that is filled in below, a
    // known one keeps its id and gives back the same interface.
    auto [it, added] = cells_.try_emplace({row, column}, QAccessible::Id{});
    if (added) {
      it->second =
          QAccessible::registerAccessibleInterface(new CellAccessible(Grid(), row, column));
    }
    return QAccessible::accessibleInterface(it->second);
  }

  // The extra row is the header's: 3 columns and 4 rows make 15 children.
  int childCount() const override { return columnCount() * (rowCount() + 1); }
  QAccessibleInterface* child(int index) const override {
    const int columns = columnCount();
    if (index < 0 || columns == 0) return nullptr;
    // With 3 columns, index 7 gives row 7 / 3 - 1 = 1 and column 1, while 0 to 2 give row -1, the
    // headers. An index past the end gives a row that Cell refuses. indexOfChild is the inverse:
    // (1 + 1) * 3 + 1 = 7.
    return Cell(index / columns - 1, index % columns);
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    if (child == nullptr || child->parent() != this) return -1;
    auto* cell = const_cast<QAccessibleInterface*>(child)->tableCellInterface();
    if (cell == nullptr) return -1;
    return (cell->rowIndex() + 1) * columnCount() + cell->columnIndex();
  }
  QAccessibleInterface* childAt(int x, int y) const override {
    // The point is in screen coordinates, as rect() answers in them. Cells that the search passes
    // are made and registered on the way.
    for (int i = 0; i < childCount(); ++i) {
      QAccessibleInterface* c = child(i);
      if (c != nullptr && c->rect().contains(x, y)) return c;
    }
    return nullptr;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TableInterface) return static_cast<QAccessibleTableInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }

  // QAccessibleTableInterface.
  QAccessibleInterface* caption() const override { return nullptr; }
  QAccessibleInterface* summary() const override { return nullptr; }
  QAccessibleInterface* cellAt(int row, int column) const override {
    // Cell would take -1 as the header, but in the table interface the header is not a row.
    return row < 0 ? nullptr : Cell(row, column);
  }
  int selectedCellCount() const override { return selectedRowCount() * columnCount(); }
  QList<QAccessibleInterface*> selectedCells() const override {
    QList<QAccessibleInterface*> cells;
    for (int row : selectedRows()) {
      for (int column = 0; column < columnCount(); ++column) cells << Cell(row, column);
    }
    return cells;
  }
  QString columnDescription(int column) const override { return Grid()->Title(column); }
  QString rowDescription(int) const override { return {}; }
  int selectedColumnCount() const override { return 0; }
  int selectedRowCount() const override { return Grid()->CurrentRow() > 0 ? 1 : 0; }
  int columnCount() const override { return Grid()->ColumnCount(); }
  int rowCount() const override { return Grid()->ShownRowCount(); }
  QList<int> selectedColumns() const override { return {}; }
  QList<int> selectedRows() const override {
    if (Grid()->CurrentRow() == 0) return {};
    return {Grid()->CurrentRow() - 1};
  }
  bool isColumnSelected(int) const override { return false; }
  bool isRowSelected(int row) const override { return row + 1 == Grid()->CurrentRow(); }
  bool selectRow(int row) override {
    if (row < 0 || row >= rowCount()) return false;
    // Set after the move, so a failure caught by Guarded leaves it false and the client learns
    // that the row was not selected.
    bool moved = false;
    // A client's request is a handler of its own: a failure to read goes to the box.
    Guarded([&] {
      Grid()->MakeRowCurrent(row + 1);
      moved = true;
    });
    return moved;
  }
  bool selectColumn(int) override { return false; }
  // One row is always current: it cannot be unselected.
  bool unselectRow(int) override { return false; }
  bool unselectColumn(int) override { return false; }
  // Qt calls this while it handles the reset event sent by GridAccessibleChanged, before that call
  // returns.
  void modelChange(QAccessibleTableModelChangeEvent*) override { Forget(); }

 private:
  // Deletes the cell objects themselves, so a pointer got from Cell earlier must not be used after
  // this.
  void Forget() {
    for (const auto& [place, id] : cells_) QAccessible::deleteAccessibleInterface(id);
    cells_.clear();
  }

  // Keyed by row and column, the header being row -1. Mutable because the const Cell fills it on
  // demand.
  mutable std::map<std::pair<int, int>, QAccessible::Id> cells_;
};

QWindow* CellAccessible::window() const {
  QAccessibleInterface* table = parent();
  return table != nullptr ? table->window() : nullptr;
}

QRect CellAccessible::rect() const {
  if (!isValid()) return {};
  if (row_ < 0) {
    QWidget* titles = grid_->TitleRow();
    // Row 1 is asked just for the column's x and width; the height and the vertical place come
    // from the title row, a widget of its own with its own mapping to the screen.
    const QRect cell = grid_->CellRect(1, column_);
    return QRect(titles->mapToGlobal(QPoint(cell.x(), 0)), QSize(cell.width(), titles->height()));
  }
  const QRect cell = grid_->CellRect(row_ + 1, column_);
  return QRect(grid_->viewport()->mapToGlobal(cell.topLeft()), cell.size());
}

QList<QAccessibleInterface*> CellAccessible::columnHeaderCells() const {
  // The cast holds because Factory is what makes the grid's interface. A header cell has no header
  // above it and answers an empty list.
  auto* table = static_cast<GridAccessible*>(parent());
  if (table == nullptr || row_ < 0) return {};
  return {table->Cell(-1, column_)};
}

// A form: a top-level widget whose class derives from QWidget directly (or is QWidget).
bool IsPlainWindow(const QString& class_name, QObject* object) {
  if (!object->isWidgetType() || !static_cast<QWidget*>(object)->isWindow()) return false;
  // Qt asks a factory once for each class name up the object's chain, so the walk looks for the
  // class named, which may be a base of the object's real class, and judges that one.
  for (const QMetaObject* meta = object->metaObject(); meta != nullptr; meta = meta->superClass()) {
    if (class_name == QLatin1StringView(meta->className())) {
      return meta == &QWidget::staticMetaObject || meta->superClass() == &QWidget::staticMetaObject;
    }
  }
  return false;
}

QAccessibleInterface* Factory(const QString& class_name, QObject* object) {
  if (object == nullptr) return nullptr;
  // A class derived from TDBGrid gets here too, when Qt comes to the base's name.
  if (class_name == QLatin1StringView(TDBGrid::staticMetaObject.className())) {
    return new GridAccessible(static_cast<TDBGrid*>(object));
  }
  if (IsPlainWindow(class_name, object)) {
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
  }
  // Null lets Qt go on to other factories and to the next base class.
  return nullptr;
}

}  // namespace

void InstallAccessibleInterfaces() {
  // A local static is initialized once, so further calls do not install the factory again.
  static const bool installed = [] {
    QAccessible::installFactory(Factory);
    return true;
  }();
  (void)installed;
}

void GridAccessibleChanged(TDBGrid& grid, bool contents_changed, bool current_changed) {
  if (!QAccessible::isActive()) return;
  if (contents_changed) {
    QAccessibleTableModelChangeEvent reset(&grid, QAccessibleTableModelChangeEvent::ModelReset);
    QAccessible::updateAccessibility(&reset);
  }
  if (current_changed && grid.CurrentRow() > 0) {
    auto* table = static_cast<GridAccessible*>(QAccessible::queryAccessibleInterface(&grid));
    if (table == nullptr) return;
    // The cell in column 0 stands for the whole row: current row 3 is reported as cell (2, 0).
    if (QAccessibleInterface* cell = table->Cell(grid.CurrentRow() - 1, 0)) {
      QAccessibleEvent selected(cell, QAccessible::Selection);
      QAccessible::updateAccessibility(&selected);
      // Without the test, a record moved from elsewhere would draw the client's focus away from
      // the widget that has it.
      if (grid.hasFocus()) {
        QAccessibleEvent focus(cell, QAccessible::Focus);
        QAccessible::updateAccessibility(&focus);
      }
    }
  }
}

}  // namespace tableclip
