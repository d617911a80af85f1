#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <functional>

#include "copy_commands/copy_commands.h"
#include "platform/errors.h"
#include "platform/sqlite/query.h"
#include "platform/ui/guarded.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/ui/title_model.h"
#include "tests/support/test_database.h"
#include "tests/ui/ui_fixture.h"

namespace tableclip {
namespace {

using testing::AliasTo;
using testing::MakeDatabase;
using testing::TempDir;

// The real query, whose records from `fail_from` on cannot be read once a test says so:
// a table file cannot be made unreadable at an exact moment.
class FailingQuery : public TQuery {
 public:
  using TQuery::TQuery;
  std::int64_t fail_from = 0;  // 0: every record reads

 protected:
  void DoAppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
    if (fail_from > 0 && rec_no >= fail_from) throw EDatabaseError(u"Query1: 読み取りに失敗しました");
    TQuery::DoAppendFieldText(rec_no, field, out);
  }
};

// A grid over "select * from customer.db" of a table the test writes, showing five rows.
class GridTest : public ::testing::Test {
 protected:
  void Open(const std::string& create_sql, int visible_rows = 5) {
    MakeDatabase(data_.path() / "customer.db", create_sql);
    query_.SetAliasSettings(AliasTo(config_, "DBDEMOS", data_.path()));
    query_.SetDatabaseName(u"DBDEMOS");
    query_.SQL().Add(u"select * from customer.db");
    source_.SetDataSet(&query_);
    grid_.SetDataSource(&source_);
    grid_.SetOptions(grid_.Options() - dgEditing + dgRowSelect);
    grid_.show();
    QApplication::setActiveWindow(&grid_);
    ShowRows(visible_rows);
    query_.Open();
    QCoreApplication::processEvents();  // the grid reads from the event loop
  }

  // Sizes the grid so that `rows` data rows fit in full and half of the next shows.
  void ShowRows(int rows, int width = 400) {
    const int height =
        2 * grid_.frameWidth() + grid_.RowHeight() * (rows + 1) + grid_.RowHeight() / 2;
    grid_.resize(width, height);
    QCoreApplication::processEvents();
  }

  void ExpectGridMatchesWindow() {
    EXPECT_EQ(grid_.VisibleRowCount(), query_.WindowSize());
    EXPECT_EQ(grid_.Row(), query_.RecNo() - query_.WindowFirst() + 1);
    EXPECT_EQ(grid_.verticalScrollBar()->value(), query_.WindowFirst() - 1);
  }

  // The colour at the middle of data row `row` (1-based), just inside column 0's left
  // edge, where no text is drawn.
  QColor RowColour(int row) {
    const QImage image = grid_.grab().toImage();
    const QRect area = grid_.viewport()->geometry();
    return image.pixelColor(area.x() + 1,
                            area.y() + (row - 1) * grid_.RowHeight() + grid_.RowHeight() / 2);
  }

  // The colour at the middle of the indicator cell of data row `row`.
  QColor IndicatorColour(int row) {
    const QImage image = grid_.grab().toImage();
    const QRect area = grid_.viewport()->geometry();
    return image.pixelColor(area.x() - 12 / 2,
                            area.y() + (row - 1) * grid_.RowHeight() + grid_.RowHeight() / 2);
  }

  TempDir data_;
  TempDir config_;
  FailingQuery query_{u"Query1"};
  TDataSource source_;
  TDBGrid grid_;
};

TEST(TitleModelTest, PassesModelTester) {
  TitleModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetTitles({QStringLiteral("CustNo"), QStringLiteral("Company")});
  model.SetTitles({});
  model.SetTitles({QStringLiteral("得意先")});
  EXPECT_EQ(model.columnCount(), 1);
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), QStringLiteral("得意先"));
}

TEST(GridOptionsTest, RowSelectDropsEditing) {
  const struct {
    const char* name;
    TDBGridOptions set;
    TDBGridOptions expected;
  } cases[] = {
      {"default",
       TDBGridOptions::Default(),
       {dgEditing, dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
        dgConfirmDelete, dgCancelOnExit, dgTitleClick, dgTitleHotTrack}},
      {"row select",
       TDBGridOptions::Default() + dgAlwaysShowEditor + dgRowSelect,
       {dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgRowSelect,
        dgConfirmDelete, dgCancelOnExit, dgTitleClick, dgTitleHotTrack}},
      {"editing removed first",
       TDBGridOptions::Default() - dgEditing,
       {dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs, dgConfirmDelete,
        dgCancelOnExit, dgTitleClick, dgTitleHotTrack}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TDBGrid grid;
    EXPECT_TRUE(grid.Options() == TDBGridOptions::Default());
    grid.SetOptions(c.set);
    EXPECT_TRUE(grid.Options() == c.expected);
  }
}

TEST_F(GridTest, ShowsTitlesIndicatorAndWindow) {
  Open(testing::NumberedCustomers(30));
  QAbstractItemModelTester tester(grid_.TitleRow()->model(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  ASSERT_TRUE(grid_.TitleRow()->isVisible());
  ASSERT_EQ(grid_.TitleRow()->count(), 4);
  QStringList titles;
  for (int i = 0; i < 4; ++i) {
    titles << grid_.TitleRow()->model()->headerData(i, Qt::Horizontal).toString();
  }
  EXPECT_EQ(titles, (QStringList{"CustNo", "Company", "City", "Notes"}));
  EXPECT_TRUE(grid_.TitleRow()->sectionsMovable());
  EXPECT_EQ(grid_.TitleRow()->sectionResizeMode(0), QHeaderView::Interactive);

  EXPECT_EQ(grid_.VisibleRowCount(), 5);
  EXPECT_EQ(query_.WindowRecordCount(), 5);
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1001"));
  EXPECT_EQ(grid_.CellText(1, 1), QStringLiteral("Company 1"));
  EXPECT_EQ(grid_.CellText(1, 2), QStringLiteral("仙台"));
  EXPECT_EQ(grid_.CellText(2, 2), QString());
  EXPECT_EQ(grid_.CellText(5, 3), QStringLiteral("5"));
  EXPECT_EQ(grid_.CellText(6, 0), QString());  // the half row shows nothing
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, CurrentRowHighlightedWholeAndMarked) {
  Open(testing::NumberedCustomers(30));
  QTest::keyClick(&grid_, Qt::Key_Down);
  ASSERT_EQ(query_.RecNo(), 2);
  const QPalette colours = grid_.palette();
  EXPECT_EQ(RowColour(2), colours.color(QPalette::Highlight));
  EXPECT_EQ(RowColour(1), colours.color(QPalette::Base));
  EXPECT_EQ(RowColour(3), colours.color(QPalette::Base));
  EXPECT_EQ(IndicatorColour(2), colours.color(QPalette::WindowText));
  EXPECT_EQ(IndicatorColour(1), colours.color(QPalette::Button));
}

TEST_F(GridTest, WithoutRowSelectOnlyTheCurrentCellIsHighlighted) {
  Open(testing::NumberedCustomers(30));
  grid_.SetOptions(TDBGridOptions::Default());
  const QPalette colours = grid_.palette();
  // The colour just inside the left edge of column `field` in data row 1.
  auto cell_colour = [&](int field) {
    const QRect area = grid_.viewport()->geometry();
    return grid_.grab().toImage().pixelColor(
        area.x() + grid_.TitleRow()->sectionViewportPosition(field) + 1,
        area.y() + grid_.RowHeight() / 2);
  };
  EXPECT_EQ(cell_colour(0), colours.color(QPalette::Highlight));
  EXPECT_EQ(cell_colour(1), colours.color(QPalette::Base));
  QTest::keyClick(&grid_, Qt::Key_Right);
  EXPECT_EQ(cell_colour(0), colours.color(QPalette::Base));
  EXPECT_EQ(cell_colour(1), colours.color(QPalette::Highlight));
  EXPECT_EQ(query_.RecNo(), 1);
}

TEST_F(GridTest, KeysMoveTheDataSet) {
  Open(testing::NumberedCustomers(30));
  const struct {
    const char* name;
    std::vector<QKeyCombination> keys;
    std::int64_t rec_no;
    int row;
    std::int64_t first;
  } cases[] = {
      {"down", {Qt::Key_Down}, 2, 2, 1},
      {"down past the window", std::vector<QKeyCombination>(5, Qt::Key_Down), 6, 5, 2},
      {"page down", {Qt::Key_PageDown}, 6, 5, 2},
      {"page down and up", {Qt::Key_PageDown, Qt::Key_PageUp}, 1, 1, 1},
      {"up at the first record", {Qt::Key_Up}, 1, 1, 1},
      {"ctrl end", {Qt::ControlModifier | Qt::Key_End}, 30, 5, 26},
      {"ctrl end, up", {Qt::ControlModifier | Qt::Key_End, Qt::Key_Up}, 29, 4, 26},
      {"ctrl end, ctrl home",
       {Qt::ControlModifier | Qt::Key_End, Qt::ControlModifier | Qt::Key_Home},
       1,
       1,
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    query_.First();
    for (QKeyCombination key : c.keys) {
      QTest::keyClick(&grid_, key.key(), key.keyboardModifiers());
    }
    EXPECT_EQ(query_.RecNo(), c.rec_no);
    EXPECT_EQ(grid_.Row(), c.row);
    EXPECT_EQ(query_.WindowFirst(), c.first);
    ExpectGridMatchesWindow();
  }
}

TEST_F(GridTest, TypingEditsNothing) {
  Open(testing::NumberedCustomers(30));
  QTest::keyClick(&grid_, Qt::Key_Down);
  const Qt::Key keys[] = {Qt::Key_A,      Qt::Key_1,    Qt::Key_Delete, Qt::Key_Backspace,
                          Qt::Key_Return, Qt::Key_F2,   Qt::Key_Space,  Qt::Key_Insert,
                          Qt::Key_Escape, Qt::Key_Enter};
  for (Qt::Key key : keys) QTest::keyClick(&grid_, key);
  QTest::keyClicks(&grid_, QStringLiteral("changed"));
  EXPECT_EQ(query_.RecNo(), 2);
  EXPECT_EQ(grid_.Row(), 2);
  EXPECT_EQ(grid_.CellText(2, 0), QStringLiteral("1002"));
  EXPECT_EQ(grid_.CellText(2, 1), QStringLiteral("Company 2"));
  EXPECT_EQ(query_.Fields(1).AsString(), "Company 2");
}

TEST_F(GridTest, ClickSelectsTheRow) {
  Open(testing::NumberedCustomers(30));
  const int h = grid_.RowHeight();
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
  EXPECT_EQ(query_.RecNo(), 3);
  EXPECT_EQ(grid_.Row(), 3);
  EXPECT_TRUE(grid_.hasFocus());
}

TEST_F(GridTest, ClickBelowTheLastRecordMovesNothing) {
  Open(testing::NumberedCustomers(2));
  const int h = grid_.RowHeight();
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(20, 3 * h + h / 2));
  EXPECT_EQ(query_.RecNo(), 1);
  EXPECT_EQ(grid_.Row(), 1);
}

TEST_F(GridTest, WheelScrollsTheWindow) {
  Open(testing::NumberedCustomers(30));
  const int lines = QApplication::wheelScrollLines();
  QWheelEvent down(QPointF(20, 20), grid_.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid_.viewport(), &down);
  EXPECT_EQ(query_.WindowFirst(), 1 + lines);
  EXPECT_EQ(query_.RecNo(), 1 + lines);  // the cursor stays inside the window
  ExpectGridMatchesWindow();
  QWheelEvent up(QPointF(20, 20), grid_.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                 QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid_.viewport(), &up);
  EXPECT_EQ(query_.WindowFirst(), 1);
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, ScrollBarFollowsAndMovesTheWindow) {
  Open(testing::NumberedCustomers(30));
  QScrollBar* bar = grid_.verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->pageStep(), 5);

  bar->setValue(3);
  EXPECT_EQ(query_.WindowFirst(), 4);
  EXPECT_EQ(query_.RecNo(), 4);
  ExpectGridMatchesWindow();

  // While the end is unknown the bar reaches past the records fetched: dragging it to
  // the bottom fetches more and the range grows, until the end is known.
  for (int drag = 0; drag < 10 && !query_.AllRecordsKnown(); ++drag) {
    const int maximum = bar->maximum();
    bar->setValue(maximum);
    EXPECT_EQ(query_.WindowFirst(), std::min(maximum + 1, 26));
    EXPECT_GT(bar->maximum(), maximum - (query_.AllRecordsKnown() ? 5 : 0));
    ExpectGridMatchesWindow();
  }
  ASSERT_TRUE(query_.AllRecordsKnown());
  EXPECT_EQ(bar->maximum(), 30 - 5);
  bar->setValue(bar->maximum());
  EXPECT_EQ(query_.WindowFirst(), 26);
  EXPECT_EQ(query_.RecNo(), 26);

  QTest::keyClick(&grid_, Qt::Key_Home, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(GridTest, ResizingSetsTheWindowSize) {
  Open(testing::NumberedCustomers(30));
  for (int rows : {1, 3, 8, 2}) {
    SCOPED_TRACE(rows);
    ShowRows(rows);
    EXPECT_EQ(grid_.VisibleRowCount(), rows);
    EXPECT_EQ(query_.WindowSize(), rows);
    EXPECT_EQ(query_.WindowRecordCount(), rows);
    ExpectGridMatchesWindow();
  }
}

TEST_F(GridTest, NarrowGridScrollsSideways) {
  Open(testing::NumberedCustomers(30));
  ShowRows(5, 100);
  QScrollBar* bar = grid_.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(30);
  EXPECT_EQ(grid_.TitleRow()->offset(), 30);
  EXPECT_EQ(query_.WindowFirst(), 1);
}

TEST_F(GridTest, DisabledControlsFreezeTheGrid) {
  Open(testing::NumberedCustomers(30));
  query_.DisableControls();
  query_.MoveBy(10);
  EXPECT_EQ(grid_.Row(), 1);
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1001"));
  EXPECT_EQ(grid_.verticalScrollBar()->value(), 0);
  query_.EnableControls();
  EXPECT_EQ(grid_.Row(), 5);
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1007"));
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, CopyToEndKeepsThePage) {
  Open(testing::NumberedCustomers(30));
  for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Up}) {
    QTest::keyClick(&grid_, key);
  }
  ASSERT_EQ(query_.RecNo(), 9);
  ASSERT_EQ(query_.WindowFirst(), 7);
  ASSERT_EQ(grid_.Row(), 3);
  QtClipboard clipboard;
  SpeedButton2Click(grid_, clipboard);
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
      QStringLiteral("1009\t\"Company 9\"\t仙台\t9\r\n1010\t")));
  EXPECT_EQ(query_.RecNo(), 9);
  EXPECT_EQ(query_.WindowFirst(), 7);
  EXPECT_EQ(grid_.Row(), 3);
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1007"));
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, LineBreaksShowAsSpaces) {
  Open(
      "CREATE TABLE customer (Notes TEXT);"
      "INSERT INTO customer VALUES ('one' || char(13, 10) || 'two' || char(10) || 'three' || "
      "char(13) || 'four');");
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("one two three four"));
  EXPECT_EQ(query_.Fields(0).AsString(), "one\r\ntwo\nthree\rfour");
}

TEST_F(GridTest, EmptyAndClosedDataSets) {
  Open("CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30));");
  EXPECT_EQ(grid_.TitleRow()->count(), 2);
  EXPECT_EQ(grid_.Row(), 1);
  EXPECT_EQ(grid_.CellText(1, 0), QString());
  QTest::keyClick(&grid_, Qt::Key_Down);
  query_.Close();
  EXPECT_EQ(grid_.TitleRow()->count(), 0);
  EXPECT_EQ(grid_.Row(), 1);
  QTest::keyClick(&grid_, Qt::Key_Down);  // a closed data set ignores the keys
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(20, 5));
}

// Every way the grid comes to read a new window, with records 6 and on unreadable: one
// error box, the move itself done, the texts drawn before kept; once reads work again
// the grid follows. A copy to the end that fails on record 20 ends its disabled controls
// while unwinding; the grid then reads window 16-20 later, from the event loop, and
// says so in a box of its own.
TEST_F(GridTest, FailedReadShowsABoxAndTheGridGoesOn) {
  using Action = std::function<void()>;
  const struct {
    const char* name;
    std::int64_t fail_from;
    Action action;
    std::int64_t rec_no;  // the current record afterwards
    std::size_t boxes;
  } cases[] = {
      {"page down", 6, [this] { QTest::keyClick(&grid_, Qt::Key_PageDown); }, 6, 1},
      {"ctrl+end", 6,
       [this] { QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier); }, 30, 1},
      {"wheel", 6,
       [this] {
         QWheelEvent down(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -240),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(grid_.viewport(), &down);
       },
       7, 1},
      {"scroll bar", 6, [this] { grid_.verticalScrollBar()->setValue(10); }, 11, 1},
      {"taller grid", 6, [this] { ShowRows(8); }, 1, 1},
      {"copy to the end", 20,
       [this] {
         QtClipboard clipboard;
         Guarded([&] { SpeedButton2Click(grid_, clipboard); });
       },
       20, 2},
  };
  Open(testing::NumberedCustomers(30));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    query_.fail_from = 0;
    ShowRows(5);
    QTest::keyClick(&grid_, Qt::Key_Home, Qt::ControlModifier);
    testing::ErrorBoxes boxes;
    query_.fail_from = c.fail_from;
    c.action();
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.Shown().size(), c.boxes);
    for (const auto& box : boxes.Shown()) {
      EXPECT_EQ(box.text, QStringLiteral("Query1: 読み取りに失敗しました."));
    }
    EXPECT_EQ(query_.RecNo(), c.rec_no);
    EXPECT_EQ(grid_.Row(), query_.RecNo() - query_.WindowFirst() + 1);
    EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1001"));
    query_.fail_from = 0;
    QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid_.CellText(query_.WindowSize(), 0), QStringLiteral("1030"));
    EXPECT_EQ(boxes.Shown().size(), c.boxes);
  }
}

}  // namespace
}  // namespace tableclip
