/*
 * Checks that the grid and its data set stay in step: keys, clicks, the wheel, the scroll bar,
 * resizing and column moves must reach the query's record, window and field order, and changes in
 * the query must show in the grid. GridTest writes a SQLite table, opens it through an alias and
 * links query, data source and grid. TestQuery wraps the program's own engine to bring in read
 * faults and chosen record counts. The grid reads from the event loop, so the helpers process
 * pending events before a test looks at it.
 */
#include "platform/ui/db_grid.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextDocument>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <functional>
#include <optional>
#include <string>

#include "copy_commands/copy_commands.h"
#include "platform/base/errors.h"
#include "platform/display/qt_display_system.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "platform/ui/cell_text.h"
#include "platform/ui/guarded.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/ui/title_model.h"
#include "tests/support/c_settings.h"
#include "tests/support/forwarding_engine.h"
#include "tests/support/test_database.h"
#include "tests/support/ui_fixture.h"

namespace tableclip {
namespace {

using testing::AliasTo;
using testing::MakeDatabase;
using testing::TempDir;

// The real query, with two faults a real table file cannot show on demand: records from
// `fail_from` on cannot be read once a test says so, and a record count decided by the
// test (known at once, as a background count makes it known before the records are
// fetched, or never); unset, the query's own count.
class TestQuery : public TQuery {
 public:
  // A copy to the end walks the records, reading each through the fault below, rather
  // than reading them on connections of its own.
  explicit TestQuery(std::u16string name)
      : TQuery(std::move(name),
               testing::WrappingFactory([this](std::unique_ptr<QueryEngine> engine) {
                 // The factory is handed to the base before TestQuery's own members are
                 // initialised, so it only passes a reference on. The engine looks at `fail_from`
                 // and `count` on each call, which lets a test change them while the query is
                 // open.
                 return std::make_unique<FaultyEngine>(std::move(engine), *this);
               }),
               QuerySettings::FromEnvironment()) {
    SetCopyThreads(1);
  }
  // Compared with >=, so 6 makes record 6 and the later ones fail while 1 to 5 still read.
  std::int64_t fail_from = 0;  // 0: every record reads
  // Counted per field, not per record, and not for a read that the fault stops.
  int whole_reads = 0;         // the values read whole, as a copy reads them
  // Unset asks the engine, -1 stands for a count not known yet, and another number is reported as
  // the count.
  std::optional<std::int64_t> count;

 private:
  // Sits between the query and the real engine. The fault is raised before the call is passed on,
  // so a failing read leaves `out` as it was.
  class FaultyEngine : public testing::ForwardingEngine {
   public:
    FaultyEngine(std::unique_ptr<QueryEngine> engine, TestQuery& query)
        : ForwardingEngine(std::move(engine)), query_(query) {}
    void AppendFieldText(std::int64_t rec_no, int field, std::string& out) override {
      if (query_.fail_from > 0 && rec_no >= query_.fail_from)
        throw EDatabaseError(u"Query1: 読み取りに失敗しました");
      ++query_.whole_reads;
      ForwardingEngine::AppendFieldText(rec_no, field, out);
    }
    // The grid reads the head of each value: the same fault there.
    void AppendFieldHead(std::int64_t rec_no, int field, std::size_t max_bytes,
                         std::string& out) override {
      if (query_.fail_from > 0 && rec_no >= query_.fail_from)
        throw EDatabaseError(u"Query1: 読み取りに失敗しました");
      ForwardingEngine::AppendFieldHead(rec_no, field, max_bytes, out);
    }
    std::int64_t RecordCount() override {
      return query_.count ? *query_.count : ForwardingEngine::RecordCount();
    }

   private:
    TestQuery& query_;
  };
};

// A grid over "select * from customer.db" of a table the test writes, showing five rows.
class GridTest : public ::testing::Test {
 protected:
  // The links and the size are set before query_.Open(), so the first window is read at its final
  // size. A test that needs a certain `count` from the start sets it before calling this.
  void Open(const std::string& create_sql, int visible_rows = 5) {
    MakeDatabase(data_.path() / "customer.db", create_sql);
    query_.SetAliasSettings(AliasTo(config_, "DBDEMOS", data_.path()));
    query_.SetDatabaseName(u"DBDEMOS");
    query_.SQL().Add(u"select * from customer.db");
    source_.SetDataSet(&query_);
    grid_.SetDataSource(&source_);
    // With dgRowSelect the highlight covers the whole current row, and Left and Right scroll the
    // view instead of moving between cells. A test that wants a current cell sets other options
    // afterwards.
    grid_.SetOptions(grid_.Options() - dgEditing + dgRowSelect);
    grid_.show();
    // A widget has the focus only in an active window, which the focus check after a click depends
    // on.
    QApplication::setActiveWindow(&grid_);
    ShowRows(visible_rows);
    query_.Open();
    QCoreApplication::processEvents();  // the grid reads from the event loop
  }

  // Sizes the grid so that `rows` data rows fit in full and half of the next shows.
  void ShowRows(int rows, int width = 400) {
    // For 5 rows this is 6 row heights, the titles taking one, plus half a row and the frame on
    // both sides. The half row must not count as visible.
    const int height =
        2 * grid_.frameWidth() + grid_.RowHeight() * (rows + 1) + grid_.RowHeight() / 2;
    grid_.resize(width, height);
    QCoreApplication::processEvents();
  }

  // The three places that hold the position must agree. Records and rows count from 1 and the
  // scroll bar from 0: with window 26-30 and record 30 current, Row() is 5 and the bar stands at
  // 25. The data set has to be open and not empty.
  void ExpectGridMatchesWindow() {
    EXPECT_EQ(grid_.VisibleRowCount(), query_.WindowSize());
    EXPECT_EQ(grid_.Row(), query_.RecNo() - query_.WindowFirst() + 1);
    EXPECT_EQ(grid_.verticalScrollBar()->value(), query_.WindowFirst() - 1);
  }

  // The colour at the middle of data row `row` (1-based), just inside column 0's left
  // edge, where no text is drawn.
  QColor RowColour(int row) {
    // The grab shows the whole widget, titles and indicator included, so the viewport's geometry
    // is added to reach the data rows. Row 2 is sampled one and a half row heights below the
    // viewport's top.
    const QImage image = grid_.grab().toImage();
    const QRect area = grid_.viewport()->geometry();
    return image.pixelColor(area.x() + 1,
                            area.y() + (row - 1) * grid_.RowHeight() + grid_.RowHeight() / 2);
  }

  // The colour at the middle of the indicator cell of data row `row`.
  QColor IndicatorColour(int row) {
    const QImage image = grid_.grab().toImage();
    const QRect area = grid_.viewport()->geometry();
    // The indicator lies to the left of the viewport, so this steps 6 pixels back from the
    // viewport's left edge.
    return image.pixelColor(area.x() - 12 / 2,
                            area.y() + (row - 1) * grid_.RowHeight() + grid_.RowHeight() / 2);
  }

  TempDir data_;
  TempDir config_;
  TestQuery query_{u"Query1"};
  TDataSource source_;
  // Members are destroyed in reverse order: the grid, the source, the query, and only then the
  // directories with the table file.
  TDBGrid grid_;
};

TEST(TitleModelTest, PassesModelTester) {
  TitleModel model;
  // In Fatal mode the tester ends the program at the first broken model rule, so the calls below
  // need no checks of their own. They fill the model, empty it and fill it again with fewer
  // titles.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetTitles({QStringLiteral("CustNo"), QStringLiteral("Company")});
  model.SetTitles({});
  model.SetTitles({QStringLiteral("得意先")});
  EXPECT_EQ(model.columnCount(), 1);
  // The model has columns but no rows: it feeds the title row, while the grid draws the records
  // itself.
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
    // Row selection wins over editing: dgEditing and dgAlwaysShowEditor are both passed in the
    // second case and both missing from its expected set. The other two cases show that without
    // dgRowSelect the set is kept as given.
    grid.SetOptions(c.set);
    EXPECT_TRUE(grid.Options() == c.expected);
  }
}

TEST_F(GridTest, ShowsTitlesIndicatorAndWindow) {
  Open(testing::NumberedCustomers(30));
  // Attached after the query is open, so the tester checks the model in the state the grid has
  // filled.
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
  // City is an 8-bit column and comes back through the system code page, so the expected text
  // takes the same way.
  EXPECT_EQ(grid_.CellText(1, 2), QString::fromStdString(testing::InCodePage("仙台")));
  // Customer 2 has NULL for City, which shows as an empty cell.
  EXPECT_EQ(grid_.CellText(2, 2), QString());
  EXPECT_EQ(grid_.CellText(5, 3), QStringLiteral("5"));
  EXPECT_EQ(grid_.CellText(6, 0), QString());  // the half row shows nothing
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, CurrentRowHighlightedWholeAndMarked) {
  Open(testing::NumberedCustomers(30));
  // Moving to record 2 first shows that the highlight and the mark follow the current record and
  // are not tied to the top row.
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
  // The default options replace those set in Open and leave out dgRowSelect.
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
  // Right moves the current cell one column on, and the record must stay the same.
  QTest::keyClick(&grid_, Qt::Key_Right);
  EXPECT_EQ(cell_colour(0), colours.color(QPalette::Base));
  EXPECT_EQ(cell_colour(1), colours.color(QPalette::Highlight));
  EXPECT_EQ(query_.RecNo(), 1);
}

TEST_F(GridTest, KeysMoveTheDataSet) {
  Open(testing::NumberedCustomers(30));
  // The window moves only as far as the record needs. Page Down goes from record 1 to 1 + 5 = 6
  // and the window becomes 2-6, so the row is 5. After Ctrl+End the window is 26-30; Up to 29 lies
  // inside it, so only the row changes, to 4.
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
    // Each case starts from record 1, so the expected positions do not depend on the case before.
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
  // The keys that commonly start, confirm or delete an edit, together with plain characters; none
  // may move the record or change a cell.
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
  // Row 1 starts at the top of the viewport, so 2 * h + h / 2 is the middle of the third row and,
  // in window 1-5, record 3.
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(20, 2 * h + h / 2));
  EXPECT_EQ(query_.RecNo(), 3);
  EXPECT_EQ(grid_.Row(), 3);
  EXPECT_TRUE(grid_.hasFocus());
}

TEST_F(GridTest, ClickBelowTheLastRecordMovesNothing) {
  Open(testing::NumberedCustomers(2));
  const int h = grid_.RowHeight();
  // The middle of the fourth row, where a table of two records has nothing to select.
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(20, 3 * h + h / 2));
  EXPECT_EQ(query_.RecNo(), 1);
  EXPECT_EQ(grid_.Row(), 1);
}

TEST_F(GridTest, WheelScrollsTheWindow) {
  Open(testing::NumberedCustomers(30));
  // How far one notch scrolls is a system setting, so the expected positions are computed from it.
  const int lines = QApplication::wheelScrollLines();
  // An angle of 120 is one notch, negative towards the user. With 3 lines a notch the window goes
  // from 1 to 4.
  QWheelEvent down(QPointF(20, 20), grid_.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                   QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid_.viewport(), &down);
  EXPECT_EQ(query_.WindowFirst(), 1 + lines);
  EXPECT_EQ(query_.RecNo(), 1 + lines);  // the cursor stays inside the window
  ExpectGridMatchesWindow();
  // Two notches back would pass the first record, so this also checks that the window stops at 1.
  QWheelEvent up(QPointF(20, 20), grid_.viewport()->mapToGlobal(QPointF(20, 20)), QPoint(),
                 QPoint(0, 240), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(grid_.viewport(), &up);
  EXPECT_EQ(query_.WindowFirst(), 1);
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, ScrollBarFollowsAndMovesTheWindow) {
  // Set before Open, so the grid starts without a count and learns the end of the table only by
  // fetching.
  query_.count = -1;
  Open(testing::NumberedCustomers(30));
  QScrollBar* bar = grid_.verticalScrollBar();
  EXPECT_EQ(bar->value(), 0);
  EXPECT_EQ(bar->pageStep(), 5);

  // Bar value 3 is window 4-8. Record 1 would be outside it, so the current record moves to the
  // nearest one inside, 4.
  bar->setValue(3);
  EXPECT_EQ(query_.WindowFirst(), 4);
  EXPECT_EQ(query_.RecNo(), 4);
  ExpectGridMatchesWindow();

  // While the end is unknown the bar reaches past the records fetched: dragging it to
  // the bottom fetches more and the range grows, until the end is known.
  for (int drag = 0; drag < 10 && !query_.AllRecordsKnown(); ++drag) {
    const int maximum = bar->maximum();
    bar->setValue(maximum);
    // The last full window of 30 records starts at 30 - 5 + 1 = 26, however far the bar reached.
    EXPECT_EQ(query_.WindowFirst(), std::min(maximum + 1, 26));
    // While the end is unknown the range must grow with each drag. Once it is known the page kept
    // beyond the records goes away, so the maximum may then fall, but by less than 5.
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
  // The order goes both up and down, so the window has to take in more records and also to give
  // some up.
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
  // 100 pixels are too few for the four columns, which gives the horizontal bar a range.
  ShowRows(5, 100);
  QScrollBar* bar = grid_.horizontalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  bar->setValue(30);
  // The titles must shift by the same 30 pixels as the cells, or they would stand over the wrong
  // columns.
  EXPECT_EQ(grid_.TitleRow()->offset(), 30);
  EXPECT_EQ(query_.WindowFirst(), 1);
}

TEST_F(GridTest, DisabledControlsFreezeTheGrid) {
  Open(testing::NumberedCustomers(30));
  query_.DisableControls();
  // The record goes from 1 to 11 and the window to 7-11, but the grid must go on showing the old
  // page until the controls are enabled.
  query_.MoveBy(10);
  EXPECT_EQ(grid_.Row(), 1);
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1001"));
  EXPECT_EQ(grid_.verticalScrollBar()->value(), 0);
  query_.EnableControls();
  // Record 11 in window 7-11 is row 5, and the top cell is that of record 7.
  EXPECT_EQ(grid_.Row(), 5);
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1007"));
  ExpectGridMatchesWindow();
}

TEST_F(GridTest, CopyToEndKeepsThePage) {
  Open(testing::NumberedCustomers(30));
  // Two Page Downs lead from 1 over 6 to 11 with window 7-11, and two Ups to 9 without moving the
  // window. The current record is thus neither at the top nor at the bottom of the page, and a
  // copy that restored only the record could not hide behind that.
  for (Qt::Key key : {Qt::Key_PageDown, Qt::Key_PageDown, Qt::Key_Up, Qt::Key_Up}) {
    QTest::keyClick(&grid_, key);
  }
  ASSERT_EQ(query_.RecNo(), 9);
  ASSERT_EQ(query_.WindowFirst(), 7);
  ASSERT_EQ(grid_.Row(), 3);
  QtDisplaySystem display;
  QtClipboard clipboard(display);
  SpeedButton2Click(grid_, clipboard);
  // The expected text runs into record 10, which shows that the copy began at the current record
  // and went on past it.
  EXPECT_TRUE(QGuiApplication::clipboard()->text().startsWith(
      QString::fromStdString(testing::InCodePage("1009\t\"Company 9\"\t仙台\t9\r\n1010\t"))));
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
  // A CR LF pair becomes one space, as does a lone LF or CR. Only the display changes: the field
  // keeps its line breaks.
  EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("one two three four"));
  EXPECT_EQ(query_.Fields(0).AsString(), "one\r\ntwo\nthree\rfour");
}

TEST_F(GridTest, EmptyAndClosedDataSets) {
  Open("CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30));");
  EXPECT_EQ(grid_.TitleRow()->count(), 2);
  EXPECT_EQ(grid_.Row(), 1);
  EXPECT_EQ(grid_.CellText(1, 0), QString());
  // There is no record to move to, and the key must do no harm.
  QTest::keyClick(&grid_, Qt::Key_Down);
  query_.Close();
  // Closing takes the titles away, while Row() keeps its resting value of 1.
  EXPECT_EQ(grid_.TitleRow()->count(), 0);
  EXPECT_EQ(grid_.Row(), 1);
  QTest::keyClick(&grid_, Qt::Key_Down);  // a closed data set ignores the keys
  QTest::mouseClick(grid_.viewport(), Qt::LeftButton, {}, QPoint(20, 5));
}

// Every way the grid comes to read a new window, with records 6 and on unreadable: one
// error box, the move itself done, the texts drawn before kept; once reads work again
// the grid follows. A copy to the end that fails on record 20 ends its disabled controls
// while unwinding; the grid then reads window 16-20 from the event loop while the
// copy's box is open (boxes here are modal, as the real one is), and fails the same way:
// no second box.
TEST_F(GridTest, FailedReadShowsOneBoxAndTheGridGoesOn) {
  using Action = std::function<void()>;
  const struct {
    const char* name;
    std::int64_t fail_from;
    Action action;
    std::int64_t rec_no;  // the current record afterwards
  } cases[] = {
      {"page down", 6, [this] { QTest::keyClick(&grid_, Qt::Key_PageDown); }, 6},
      {"ctrl+end", 6, [this] { QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier); }, 30},
      {"wheel", 6,
       [this] {
         // Two notches from window 1. The expected record 7 rests on 3 lines a notch: 1 + 2 * 3.
         QWheelEvent down(QPointF(20, 20), QPointF(20, 20), QPoint(), QPoint(0, -240), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
         QApplication::sendEvent(grid_.viewport(), &down);
       },
       7},
      {"scroll bar", 6, [this] { grid_.verticalScrollBar()->setValue(10); }, 11},
      {"taller grid", 6, [this] { ShowRows(8); }, 1},
      {"copy to the end", 20,
       [this] {
         QtDisplaySystem display;
         QtClipboard clipboard(display);
         // The copy throws to its caller, and Guarded turns that into the error box, as around the
         // program's own handlers. In the other cases the grid itself meets the failing read.
         Guarded([&] { SpeedButton2Click(grid_, clipboard); });
       },
       20},
  };
  Open(testing::NumberedCustomers(30));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The fault is switched off first, since resizing and Ctrl+Home read records too and must
    // succeed to bring back page 1-5.
    query_.fail_from = 0;
    ShowRows(5);
    QTest::keyClick(&grid_, Qt::Key_Home, Qt::ControlModifier);
    // Made anew for each case, so the count of boxes starts at zero. It is in place before the
    // fault is switched on.
    testing::ErrorBoxes boxes(/*modal=*/true);
    query_.fail_from = c.fail_from;
    c.action();
    // Reads left to the event loop happen here, so a second box caused by them would be counted
    // below.
    QCoreApplication::processEvents();
    ASSERT_EQ(boxes.Shown().size(), 1u);
    // The full stop at the end is not in the exception's message; it is added on the way to the
    // box.
    EXPECT_EQ(boxes.Shown()[0].text, QStringLiteral("Query1: 読み取りに失敗しました."));
    EXPECT_EQ(query_.RecNo(), c.rec_no);
    EXPECT_EQ(grid_.Row(), query_.RecNo() - query_.WindowFirst() + 1);
    // The window has moved on but could not be read, so the first cell still shows the text of the
    // last good page.
    EXPECT_EQ(grid_.CellText(1, 0), QStringLiteral("1001"));
    query_.fail_from = 0;
    // With reads working again the grid must recover by itself: the last row of window 26-30 is
    // customer 1030, and no further box appears.
    QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
    EXPECT_EQ(grid_.CellText(query_.WindowSize(), 0), QStringLiteral("1030"));
    EXPECT_EQ(boxes.Shown().size(), 1u);
  }
}

// One column `Value` of the given kind holding `values`, one record each.
std::string OneColumn(const std::string& type, const std::vector<std::string>& values) {
  // The values are put into the SQL as they stand, so a caller quotes its texts ("'short'") and
  // can also pass an expression such as char(13, 10).
  std::string sql = "CREATE TABLE customer (Value " + type + ");";
  for (const std::string& value : values) sql += "INSERT INTO customer VALUES (" + value + ");";
  return sql;
}

// True when `drawn` is `whole`, or a leading part of it (whole characters) followed by "…".
bool IsWholeOrMarkedCut(const QString& drawn, const QString& whole) {
  if (drawn == whole) return true;
  if (!drawn.endsWith(QChar(0x2026))) return false;
  const QString kept = drawn.chopped(1);
  // A character beyond the basic plane, such as 𠮷, takes two UTF-16 units. A kept part that ends
  // in a high surrogate was cut between them. Keeping nothing but the mark is allowed.
  return whole.startsWith(kept) && (kept.isEmpty() || !kept.back().isHighSurrogate());
}

TEST_F(GridTest, NarrowCellsAreCutWithAMarkNeverMidCharacter) {
  Open(
      "CREATE TABLE customer (I INTEGER, R REAL, J VARCHAR(40), S TEXT);"
      "INSERT INTO customer VALUES (1000000, -12345.678, '山田商店本店営業部第一課',"
      " '𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷');");
  const struct {
    const char* name;
    int field;
    QString whole;
  } cases[] = {
      {"integer", 0, QStringLiteral("1000000")},
      {"negative real", 1, QStringLiteral("-12345.678")},
      {"Japanese text", 2, QString::fromStdString(testing::InCodePage("山田商店本店営業部第一課"))},
      {"characters beyond the basic plane", 3,
       QString::fromStdString(testing::InCodePage("𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷𠮷"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // CellText is the value before it is fitted to the column, so it must be whole whatever the
    // width; only DrawnText is cut.
    ASSERT_EQ(grid_.CellText(1, c.field), c.whole);
    // From wide enough down to a sliver, the text is whole or cut with the mark.
    bool cut_seen = false;
    // The small step of 3 pixels lets the cut fall at many places in the text, including ones that
    // would split a character.
    for (int width = 200; width >= 8; width -= 3) {
      grid_.TitleRow()->resizeSection(c.field, width);
      const QString drawn = grid_.DrawnText(1, c.field);
      EXPECT_TRUE(IsWholeOrMarkedCut(drawn, c.whole)) << width << ": " << drawn.toStdString();
      cut_seen = cut_seen || drawn != c.whole;
    }
    // Without this the loop could pass with the text whole at each width and prove nothing about
    // cutting.
    EXPECT_TRUE(cut_seen);
  }
}

TEST_F(GridTest, ANumberWiderThanTheFirstPageShowsItIsCut) {
  std::vector<std::string> values;
  // Records 1 to 29 are short and the 16-digit number is record 30, outside the first page of
  // five.
  for (int n = 1; n < 30; ++n) values.push_back(std::to_string(n));
  values.push_back("1000000000000000");
  Open(OneColumn("INTEGER", values));
  // Window 26-30: row 5 is the long number and row 4 is 29, which still fits the column.
  QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
  ASSERT_EQ(grid_.CellText(5, 0), QStringLiteral("1000000000000000"));
  const QString drawn = grid_.DrawnText(5, 0);
  EXPECT_NE(drawn, grid_.CellText(5, 0));
  EXPECT_TRUE(IsWholeOrMarkedCut(drawn, grid_.CellText(5, 0))) << drawn.toStdString();
  EXPECT_EQ(grid_.DrawnText(4, 0), QStringLiteral("29"));
}

// The plain text of the tooltip the grid shows over data row `row` of column 0, or
// "(none)".
std::string TipAt(TDBGrid& grid, int row) {
  QToolTip::hideText();
  const QRect cell = grid.CellRect(row, 0);
  const QPoint at = cell.center();
  // The help event is sent straight to the viewport, so the test does not wait for the mouse to
  // rest over the cell.
  QHelpEvent help(QEvent::ToolTip, at, grid.viewport()->mapToGlobal(at));
  QApplication::sendEvent(grid.viewport(), &help);
  if (!QToolTip::isVisible()) return "(none)";
  // The tooltip's text is HTML. Reading it through a document gives what the user sees, so a value
  // with its own markup must come back as typed.
  QTextDocument document;
  document.setHtml(QToolTip::text());
  return document.toPlainText().toStdString();
}

TEST_F(GridTest, ACutCellsTooltipHoldsTheWholeValue) {
  // Twice as long as the 10000 characters that the last case expects, so that tooltip has to be
  // cut.
  const std::string long_text(20000, 'x');
  Open(OneColumn("TEXT", {"'short'", "'<b>not bold</b> &amp; more text'",
                          "'first line' || char(13, 10) || 'second line'", "'" + long_text + "'"}));
  // Wide enough for "short" in whatever font the system gives the grid, and far too
  // narrow for the others.
  grid_.TitleRow()->resizeSection(
      0, std::max(60, 2 * grid_.fontMetrics().horizontalAdvance(QStringLiteral("short"))));
  const struct {
    const char* name;
    int row;
    std::string tip;
  } cases[] = {
      {"fits: no tooltip", 1, "(none)"},
      {"markup shows as typed", 2, "<b>not bold</b> &amp; more text"},
      {"line breaks kept", 3, "first line\nsecond line"},
      {"a very long value is cut", 4, long_text.substr(0, 10000) + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(TipAt(grid_, c.row), c.tip);
  }
  QToolTip::hideText();
}

// A field of megabytes: the cell and its tooltip show its head, and the grid reads no
// more of it than they show.
TEST_F(GridTest, AHugeFieldIsReadOnlyAsFarAsItIsShown) {
  // zeroblob(2000000) is two million zero bytes, and hex() writes two digits for each: a text of
  // four million '0' characters made without a huge SQL string.
  Open(OneColumn("TEXT", {"hex(zeroblob(2000000))"}));
  grid_.TitleRow()->resizeSection(0, 60);
  EXPECT_EQ(grid_.CellText(1, 0), QString(static_cast<qsizetype>(kMaxShownLength), u'0'));
  EXPECT_EQ(TipAt(grid_, 1), std::string(kMaxTipLength, '0') + "…");
  // Neither the cell nor the tooltip may have gone through AppendFieldText, the call that reads a
  // value whole.
  EXPECT_EQ(query_.whole_reads, 0);
  QToolTip::hideText();
}

TEST_F(GridTest, DoubleClickOnATitleBorderFitsTheColumnToTitleAndRowsShown) {
  // Company's widest value lies in a record below the rows shown.
  std::string sql = testing::NumberedCustomers(30) +
                    "UPDATE customer SET Company = 'A much longer company name than the rest' "
                    "WHERE CustNo = 1030;"
                    "UPDATE customer SET Notes = 'Notes wider than its title' WHERE CustNo = 1002;";
  // The page shown holds records 1-5: the long note of customer 1002 is on it, the long company of
  // customer 1030 is not.
  Open(sql, 5);
  const struct {
    const char* name;
    int field;
  } cases[] = {{"widest is the title", 0}, {"widest is a row", 3}, {"rows below ignored", 1}};
  QHeaderView* titles = grid_.TitleRow();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting at 12 pixels, the column has to grow for the fit to succeed.
    titles->resizeSection(c.field, 12);
    // The last pixel of the section, where the header takes a double click as one on the border.
    const int border = titles->sectionViewportPosition(c.field) + titles->sectionSize(c.field) - 1;
    QTest::mouseDClick(titles->viewport(), Qt::LeftButton, {},
                       QPoint(border, titles->height() / 2));
    const int fitted = titles->sectionSize(c.field);
    // The section's size hint is what the title needs, so the fitted width may not be below it.
    EXPECT_GE(fitted, titles->sectionSizeHint(c.field));
    bool all_whole = true;
    for (int row = 1; row <= grid_.ShownRowCount(); ++row) {
      all_whole = all_whole && grid_.DrawnText(row, c.field) == grid_.CellText(row, c.field);
    }
    EXPECT_TRUE(all_whole);
    // Tight: a pixel less cuts a row or the title.
    titles->resizeSection(c.field, fitted - 1);
    // At one pixel less, either the title no longer fits or some row is cut; if neither is true
    // the fit left unused space.
    bool any_cut = fitted - 1 < titles->sectionSizeHint(c.field);
    for (int row = 1; row <= grid_.ShownRowCount(); ++row) {
      any_cut = any_cut || grid_.DrawnText(row, c.field) != grid_.CellText(row, c.field);
    }
    EXPECT_TRUE(any_cut);
  }
  // The last case leaves column 1 fitted to the shown rows, so it must be narrower than the long
  // name further down.
  EXPECT_LT(titles->sectionSize(1),
            QFontMetrics(grid_.font())
                .horizontalAdvance(QStringLiteral("A much longer company name than the rest")));
}

TEST_F(GridTest, KnownCountSpansTheScrollBarOverTheWholeTable) {
  query_.count = -1;
  Open(testing::NumberedCustomers(30));
  QScrollBar* bar = grid_.verticalScrollBar();
  EXPECT_EQ(bar->maximum(), 5);  // unknown: one page past the records fetched
  // Nothing tells the grid of this change: it has to find the count when it next asks. The wait
  // allows 20 polling periods, and the bar then spans 30 - 5 = 25 positions.
  query_.count = 30;
  QTRY_COMPARE_WITH_TIMEOUT(bar->maximum(), 30 - 5, 20 * TDBGrid::kCountPollMs);
  EXPECT_EQ(bar->pageStep(), 5);
  EXPECT_EQ(bar->value(), 0);
  // Only the five records of the first page are fetched, though the bar already spans the table.
  EXPECT_EQ(query_.KnownRecordCount(), 5);  // the count fetched nothing
  QTest::keyClick(&grid_, Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(bar->value(), 25);
}

TEST_F(GridTest, NoCountIsAskedWhileControlsAreDisabled) {
  query_.count = -1;
  Open(testing::NumberedCustomers(30));
  query_.DisableControls();
  query_.count = 30;
  // Five polling periods are long enough for the grid to have asked, so an unchanged maximum of 5
  // means that it did not.
  QTest::qWait(5 * TDBGrid::kCountPollMs);
  EXPECT_EQ(grid_.verticalScrollBar()->maximum(), 5);
  // The polling must take up again by itself once the controls are enabled.
  query_.EnableControls();
  QTRY_COMPARE_WITH_TIMEOUT(grid_.verticalScrollBar()->maximum(), 25, 20 * TDBGrid::kCountPollMs);
}

TEST_F(GridTest, DraggingTheThumbMovesTheCurrentRecordWithTheView) {
  query_.count = 30;
  Open(testing::NumberedCustomers(30));
  QScrollBar* bar = grid_.verticalScrollBar();
  ASSERT_EQ(bar->maximum(), 25);
  // The record's place in the page follows the thumb's place on the bar. At 12 of 25 the window
  // starts at 13, and 12 * 4 / 25 = 1.92, rounded to 2, gives record 15; at 24 it is 3.84, rounded
  // to 4, and record 29. The two ends give the first and the last record.
  const struct {
    const char* name;
    int position;
    std::int64_t first;
    std::int64_t rec_no;
  } cases[] = {
      {"bottom", 25, 26, 30},
      {"top", 0, 1, 1},
      {"middle", 12, 13, 15},
      {"near the bottom", 24, 25, 29},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from the same record 8 shows that the result depends on the thumb and not on where
    // the record was.
    query_.SetRecNo(8);
    // Holding the slider down makes this a drag. A plain setValue, as in the scroll bar test
    // above, only brings the record into the window.
    bar->setSliderDown(true);
    bar->setSliderPosition(c.position);
    bar->setSliderDown(false);
    EXPECT_EQ(query_.WindowFirst(), c.first);
    EXPECT_EQ(query_.RecNo(), c.rec_no);
    ExpectGridMatchesWindow();
  }
  // A drag to the bottom and the first button: the last record.
  bar->setSliderDown(true);
  bar->setSliderPosition(bar->maximum());
  bar->setSliderDown(false);
  QtDisplaySystem display;
  QtClipboard clipboard(display);
  SpeedButton1Click(grid_, clipboard);
  // Customer 30 has NULL for City, so two tabs stand side by side.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("1030\t\"Company 30\"\t\t30\r\n"));
}

TEST_F(GridTest, LeftAndRightScrollByOneColumn) {
  std::string sql = "CREATE TABLE customer (";
  // Twelve columns are far more than fit in the 150 pixels below, so there is room to scroll by
  // several of them.
  for (int i = 0; i < 12; ++i) sql += (i ? ", C" : "C") + std::to_string(i) + " TEXT";
  sql += "); INSERT INTO customer (C0) VALUES ('x');";
  Open(sql);
  ShowRows(5, 150);
  QHeaderView* titles = grid_.TitleRow();
  QScrollBar* bar = grid_.horizontalScrollBar();
  const struct {
    const char* name;
    std::vector<Qt::Key> keys;
    int left_column;  // -1: the scroll bar's end; -2: the last column starting before it
  } cases[] = {
      {"right", {Qt::Key_Right}, 1},
      {"right twice", {Qt::Key_Right, Qt::Key_Right}, 2},
      {"right, left", {Qt::Key_Right, Qt::Key_Left}, 0},
      {"left at the start", {Qt::Key_Left}, 0},
      {"right to the end", std::vector<Qt::Key>(20, Qt::Key_Right), -1},
      {"back from the end", {Qt::Key_End, Qt::Key_Left}, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    bar->setValue(0);
    for (Qt::Key key : c.keys) QTest::keyClick(&grid_, key);
    // Key_End alone takes the horizontal bar to its end, which need not be the start of a column;
    // Left then goes back to the nearest column start before it.
    int expected = c.left_column >= 0 ? titles->sectionPosition(c.left_column) : bar->maximum();
    if (c.left_column == -2) {
      // Keeps the last column start below the maximum. The loop ends at the last column at the
      // latest, as long as that column is no wider than the view: its start is then not below the
      // maximum.
      for (int i = 0; titles->sectionPosition(i) < bar->maximum(); ++i) {
        expected = titles->sectionPosition(i);
      }
    }
    EXPECT_EQ(bar->value(), expected);
  }
}

TEST_F(GridTest, MovingAColumnMovesItsFieldAndTheCopiesFollow) {
  Open(testing::NumberedCustomers(30));
  QHeaderView* titles = grid_.TitleRow();
  // An unusual width marks the Notes column, so the check after the move can tell that the width
  // went along.
  titles->resizeSection(3, 77);
  QTest::keyClick(&grid_, Qt::Key_Down);
  // What a drag of the Notes title to the front does.
  titles->moveSection(3, 0);
  QStringList order;
  for (int i = 0; i < query_.FieldCount(); ++i) {
    order << QString::fromStdU16String(query_.Fields(i).FieldName());
    // The move is carried out on the data set's fields and not left as a mapping in the header, so
    // position and logical index are equal again.
    EXPECT_EQ(titles->logicalIndex(i), i);
    EXPECT_EQ(grid_.Title(i), order.back());
  }
  EXPECT_EQ(order, (QStringList{"Notes", "CustNo", "Company", "City"}));
  EXPECT_EQ(titles->sectionSize(0), 77);  // the width went with the field
  // Record 2 is still current and its cells have changed places: the note comes first, then the
  // customer number.
  EXPECT_EQ(grid_.CellText(2, 0), QStringLiteral("2"));
  EXPECT_EQ(grid_.CellText(2, 1), QStringLiteral("1002"));
  EXPECT_EQ(query_.RecNo(), 2);
  QtDisplaySystem display;
  QtClipboard clipboard(display);
  SpeedButton1Click(grid_, clipboard);
  // City is now the last field and NULL for customer 2, so the line ends with a tab and nothing
  // after it.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2\t1002\t\"Company 2\"\t\r\n"));
  SpeedButton3Click(grid_, clipboard);
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("2,1002,\"Company 2\",\r\n"));

  // While controls are disabled (a copy walking the fields) no column moves.
  query_.DisableControls();
  // The header is asked to move Notes to the end, but the fields may not change order now. The
  // checks below want the header back in step with the fields, Notes first.
  titles->moveSection(0, 3);
  query_.EnableControls();
  EXPECT_EQ(grid_.Title(0), QStringLiteral("Notes"));
  EXPECT_EQ(titles->logicalIndex(0), 0);
}

}  // namespace
}  // namespace tableclip
