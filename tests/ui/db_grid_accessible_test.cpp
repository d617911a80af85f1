/*
 * Reads the program's main window as an assistive client would, through Qt's accessibility
 * interfaces. The fixture writes a customer table, points the alias at it and shows the form;
 * ShowRows then fixes how many rows the grid holds. Describe flattens the grid's accessible tree
 * to one string and, on the way, compares the two views a client can take of it: the flat list of
 * children and the table interface.
 */
#include "platform/ui/db_grid_accessible.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "app/form1.h"
#include "platform/display/qt_display_system.h"
#include "tests/support/c_settings.h"
#include "tests/support/test_database.h"
#include "tests/support/ui_fixture.h"

namespace tableclip {
namespace {

using testing::DbdemosAlias;
using testing::MakeDatabase;
using testing::TempDir;

// The window as the program starts it, over 30 numbered customers.
class AccessibleTest : public ::testing::Test {
 protected:
  // The table file and the alias come before the form, which finds its data through them.
  void SetUp() override {
    MakeDatabase(data_.path() / "customer.db", testing::NumberedCustomers(30));
    alias_ = std::make_unique<DbdemosAlias>(data_.path());
    form_ = std::make_unique<TForm1>(display_, QuerySettings::FromEnvironment());
    form_->show();
    QCoreApplication::processEvents();  // FormCreate runs from the event loop
  }

  // Sizes the window so that its grid shows `rows` data rows in full.
  void ShowRows(int rows) {
    TDBGrid& grid = *form_->DBGrid1;
    // The height covers the frame at top and bottom, one title row, the data rows and half a row
    // to spare. For 3 rows that is 4 row heights plus a half, too little for a fourth full row.
    const int height = 2 * grid.frameWidth() + grid.RowHeight() * (rows + 1) + grid.RowHeight() / 2;
    // Panel1 shares the window's height with the grid, so its height is added to what the grid
    // needs.
    form_->resize(600, form_->Panel1->height() + height);
    QCoreApplication::processEvents();
    ASSERT_EQ(grid.VisibleRowCount(), rows);
  }

  // Qt owns the interface and keeps it for the widget, so callers do not delete it. It is null
  // when Qt has none for the grid.
  QAccessibleInterface* Grid() { return QAccessible::queryAccessibleInterface(form_->DBGrid1); }

  QtDisplaySystem display_;  // Qt's clipboard, as offscreen
  TempDir data_;
  std::unique_ptr<DbdemosAlias> alias_;
  // Declared last and so destroyed first: the form goes while the display system, the table's
  // directory and the alias are still there.
  std::unique_ptr<TForm1> form_;
};

// A missing node becomes "(null)", which fails a comparison with readable text instead of
// crashing.
std::string Text(QAccessibleInterface* node) {
  return node == nullptr ? "(null)" : node->text(QAccessible::Name).toStdString();
}

// The table as a client reads it through its children: "[CustNo|Company|...]" for the
// header, then each row's cells, a selected row marked with '*'. The table interface's
// own view is checked against the children on the way.
std::string Describe(QAccessibleInterface* grid) {
  // The children are one flat list: the column headers first, then the cells row by row. The table
  // interface counts data rows only, from 0, hence the `row + 1` below.
  QAccessibleTableInterface* table = grid->tableInterface();
  if (table == nullptr) return "no table interface";
  const int columns = table->columnCount();
  std::string out = "[";
  for (int column = 0; column < columns; ++column) {
    QAccessibleInterface* header = grid->child(column);
    EXPECT_EQ(header->role(), QAccessible::ColumnHeader);
    EXPECT_EQ(header->text(QAccessible::Name), table->columnDescription(column));
    out += (column ? "|" : "") + Text(header);
  }
  out += "]";
  for (int row = 0; row < table->rowCount(); ++row) {
    out += table->isRowSelected(row) ? " *" : " ";
    for (int column = 0; column < columns; ++column) {
      // With 4 columns, the cell in row 1, column 2 is child (1 + 1) * 4 + 2 = 10.
      QAccessibleInterface* cell = grid->child((row + 1) * columns + column);
      // The pointers are compared, so both ways must lead to the same interface object and not
      // just to equal text.
      EXPECT_EQ(cell, table->cellAt(row, column));
      EXPECT_EQ(cell->role(), QAccessible::Cell);
      EXPECT_EQ(cell->parent(), grid);
      EXPECT_EQ(grid->indexOfChild(cell), (row + 1) * columns + column);
      EXPECT_EQ(cell->state().selected, table->isRowSelected(row));
      QAccessibleTableCellInterface* place = cell->tableCellInterface();
      EXPECT_EQ(place->rowIndex(), row);
      EXPECT_EQ(place->columnIndex(), column);
      // value(0) gives null for an empty list, so a cell without a header fails the check instead
      // of reading past the end.
      EXPECT_EQ(place->columnHeaderCells().value(0), grid->child(column));
      out += (column ? "|" : "") + Text(cell);
    }
  }
  // Three rows of 4 columns make 16 children, the 4 headers included; a stray child would show
  // here.
  EXPECT_EQ(grid->childCount(), columns * (table->rowCount() + 1));
  return out;
}

TEST_F(AccessibleTest, TheGridIsATableOfTheRowsShown) {
  ShowRows(3);
  const struct {
    const char* name;
    std::function<void(TForm1&)> steps;
    std::int64_t rec_no;
    std::string expected;
  } cases[] = {
      {"opened", [](TForm1&) {}, 1,
       "[CustNo|Company|City|Notes] *1001|Company 1|仙台|1 1002|Company 2||2 1003|Company "
       "3|仙台|3"},
      {"down", [](TForm1& f) { QTest::keyClick(f.DBGrid1, Qt::Key_Down); }, 2,
       "[CustNo|Company|City|Notes] 1001|Company 1|仙台|1 *1002|Company 2||2 1003|Company "
       "3|仙台|3"},
      {"at the end", [](TForm1& f) { f.Query1.Last(); }, 30,
       "[CustNo|Company|City|Notes] 1028|Company 28||28 1029|Company 29|仙台|29 "
       "*1030|Company 30||30"},
      {"a row selected by the client", [this](TForm1&) { Grid()->tableInterface()->selectRow(2); },
       3,
       "[CustNo|Company|City|Notes] 1001|Company 1|仙台|1 1002|Company 2||2 *1003|Company "
       "3|仙台|3"},
      {"a moved column", [](TForm1& f) { f.Query1.MoveField(3, 0); }, 1,
       "[Notes|CustNo|Company|City] *1|1001|Company 1|仙台 2|1002|Company 2| 3|1003|Company "
       "3|仙台"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the cursor is put back between cases. The moved column stays moved, so that case has to
    // be the last.
    form_->Query1.First();
    c.steps(*form_);
    QCoreApplication::processEvents();  // the grid reads what changed from the event loop
    QAccessibleInterface* grid = Grid();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->role(), QAccessible::Table);
    EXPECT_EQ(form_->Query1.RecNo(), c.rec_no);
    EXPECT_EQ(Describe(grid), testing::InCodePage(c.expected));
    // One selected row of 4 columns: the selection is the current record alone, whichever way it
    // was reached.
    EXPECT_EQ(grid->tableInterface()->selectedCellCount(), 4);
  }
}

TEST_F(AccessibleTest, TheWindowIsAFrameWithItsCaptionAndNamedButtons) {
  QAccessibleInterface* window = QAccessible::queryAccessibleInterface(form_.get());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->role(), QAccessible::Window);
  EXPECT_EQ(Text(window), "データをクリップボードへコピー");
  // The two words of each name are parted by an ideographic space (U+3000); the one after "CSV" is
  // an ordinary space.
  const struct {
    QWidget* button;
    std::string name;
  } buttons[] = {
      {form_->SpeedButton1, "タブ形式　現レコード"},
      {form_->SpeedButton2, "タブ形式　全レコード"},
      {form_->SpeedButton3, "CSV 形式　現レコード"},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.name);
    QAccessibleInterface* button = QAccessible::queryAccessibleInterface(b.button);
    EXPECT_EQ(button->role(), QAccessible::Button);
    EXPECT_EQ(Text(button), b.name);
  }
  // A plain widget inside the window is no frame.
  QWidget plain_child(form_.get());
  // A child widget must not be reported with the role that the form itself has, or a client would
  // see a second window.
  EXPECT_NE(QAccessible::queryAccessibleInterface(&plain_child)->role(), QAccessible::Window);
}

}  // namespace
}  // namespace tableclip
