// The window's ways to run a copy besides its buttons (keys, the grid's context menu),
// and what a copy tells the user while and after it runs.

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QLocale>
#include <QMenu>
#include <QProgressDialog>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include "app/form1.h"
#include "platform/display/qt_display_system.h"
#include "platform/ui/notice.h"
#include "tests/support/c_settings.h"
#include "tests/support/test_database.h"
#include "tests/support/ui_fixture.h"

namespace {

using namespace tableclip;
using tableclip::testing::DbdemosAlias;
using tableclip::testing::ErrorBoxes;
using tableclip::testing::MakeDatabase;
using tableclip::testing::NumberedCustomers;
using tableclip::testing::TempDir;

// The two records tell the quoting rules apart. The space in 'Kato Trading' and in the column name
// "Company Name" calls for quotation marks in both forms, the comma in 'Osaka,Kita' only in the
// comma form, and the U+3000 in the second company's name in neither.
const char kCustomers[] =
    "CREATE TABLE customer (CustNo INTEGER, \"Company Name\" VARCHAR(30), City VARCHAR(20));"
    "INSERT INTO customer VALUES (1221, 'Kato Trading', 'Sendai');"
    "INSERT INTO customer VALUES (1231, '山田　商店', 'Osaka,Kita');";
const QString kRecord1Tab = QStringLiteral("1221\t\"Kato Trading\"\tSendai\r\n");
// An 8-bit column: its Japanese as the system code page gives it back.
const QString kRecord2Tab =
    QString::fromStdString(tableclip::testing::InCodePage("1231\t山田　商店\tOsaka,Kita\r\n"));
// The same record as in kRecord2Tab, but here the comma inside Osaka,Kita would read as a
// separator, so that value is quoted.
const QString kRecord2Csv =
    QString::fromStdString(tableclip::testing::InCodePage("1231,山田　商店,\"Osaka,Kita\"\r\n"));
// Field names follow the quoting rule of values: only the name with a space gets quotation marks.
const QString kNamesTab = QStringLiteral("CustNo\t\"Company Name\"\tCity\r\n");
const QString kNamesCsv = QStringLiteral("CustNo,\"Company Name\",City\r\n");

// Runs the real window on a database file of its own. Members are destroyed in reverse order, so
// the form goes first and the alias next, while the display, the error box recorder and the
// directory still exist.
class Form1CommandsTest : public ::testing::Test {
 protected:
  // The steps depend on each other: the table's file and the alias must be there before the
  // settings are read from the environment, and the form must have handled its first events before
  // a test uses its query.
  void Start(const std::string& sql = kCustomers) {
    MakeDatabase(data_.path() / "customer.db", sql);
    alias_ = std::make_unique<DbdemosAlias>(data_.path());
    form_ = std::make_unique<TForm1>(display_, QuerySettings::FromEnvironment());
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QCoreApplication::processEvents();  // FormCreate runs from the event loop
  }
  // The second record current, the clipboard holding a marker.
  void OnSecondRecord() {
    // Ctrl+Home first makes the result independent of where the former case left the grid; one
    // Down from record 1 then gives record 2. The marker shows up in a later comparison if a copy
    // wrote nothing.
    QTest::keyClick(form_->DBGrid1, Qt::Key_Home, Qt::ControlModifier);
    QTest::keyClick(form_->DBGrid1, Qt::Key_Down);
    QCoreApplication::processEvents();  // the moves are over, and their wait cursor
    QGuiApplication::clipboard()->setText(QStringLiteral("former"));
  }
  static QString Clipboard() { return QGuiApplication::clipboard()->text(); }

  TempDir data_;
  tableclip::QtDisplaySystem display_;  // Qt's clipboard, as offscreen
  ErrorBoxes boxes_;
  std::unique_ptr<DbdemosAlias> alias_;
  std::unique_ptr<TForm1> form_;
};

// Record 2 is the last of the two, so the copy to the end yields that one record and the first two
// cases expect the same text.
TEST_F(Form1CommandsTest, KeysCopyAsTheirButtonsAndTheTooltipsNameThem) {
  Start();
  TForm1& form = *form_;
  const struct {
    QAbstractButton* button;
    QAction* action;
    QKeySequence key;
    QString text;
  } cases[] = {
      {form.SpeedButton1, form.Action1, QKeySequence(Qt::CTRL | Qt::Key_C), kRecord2Tab},
      {form.SpeedButton2, form.Action2, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C),
       kRecord2Tab},
      {form.SpeedButton3, form.Action3, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_C), kRecord2Csv},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key.toString().toStdString());
    EXPECT_EQ(c.action->shortcut(), c.key);
    // The tooltip is searched for the native form of the key, the spelling that the platform shows
    // to its users, which may differ from the portable one.
    EXPECT_TRUE(c.button->toolTip().contains(c.key.toString(QKeySequence::NativeText)))
        << c.button->toolTip().toStdString();
    // A button that took the focus on a click would leave the grid without the keyboard.
    EXPECT_EQ(c.button->focusPolicy(), Qt::NoFocus);

    OnSecondRecord();
    // The key goes to the grid, not to the button or the form, so the shortcut has to work from
    // where the focus normally is.
    QTest::keySequence(form.DBGrid1, c.key);
    EXPECT_EQ(Clipboard(), c.text);
    // The copy to the end reads on through the records, so this also checks that it comes back to
    // the record it started from.
    EXPECT_EQ(form.Query1.RecNo(), 2);
    EXPECT_EQ(QApplication::focusWidget(), form.DBGrid1);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(Form1CommandsTest, MinimumWidthKeepsTheButtonsInside) {
  Start();
  TForm1& form = *form_;
  // 120 pixels cannot hold the three buttons; the window's minimum width is expected to stop the
  // resize at a larger value, which the checks below bound from both sides.
  form.resize(120, 240);
  QCoreApplication::processEvents();
  EXPECT_LT(form.width(), 384) << "the window can still be made narrower than designed";
  for (QWidget* button : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3}) {
    SCOPED_TRACE(button->objectName().toStdString());
    // The buttons sit in a panel, so their positions are mapped to the form's coordinates before
    // they are compared with its rectangle.
    const QRect in_form(button->mapTo(&form, QPoint(0, 0)), button->size());
    EXPECT_TRUE(form.rect().contains(in_form)) << form.width();
  }
}

// Tries three ways of opening the menu with six entries each, 18 copies in all, and then checks
// where the menu opens from the keyboard.
TEST_F(Form1CommandsTest, ContextMenuOffersTheCopiesWithAndWithoutFieldNames) {
  Start();
  TForm1& form = *form_;
  const struct {
    const char* name;
    QAction* action;
    QString text;
  } cases[] = {
      {"tab", form.Action1, kRecord2Tab},
      {"tab to the end", form.Action2, kRecord2Tab},
      {"comma", form.Action3, kRecord2Csv},
      {"tab with names", form.Action4, kNamesTab + kRecord2Tab},
      {"tab to the end with names", form.Action5, kNamesTab + kRecord2Tab},
      {"comma with names", form.Action6, kNamesCsv + kRecord2Csv},
  };
  // Checked apart from the copies below, because triggering an action works whether or not the
  // menu contains it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(form.PopupMenu1->actions().contains(c.action));
  }
  // Each way to ask for the menu, then each entry.
  const struct {
    const char* name;
    std::function<void()> ask;
  } requests[] = {
      {"right click",
       [&] {
         // The point lies in the first record's row while record 2 is current. The expected texts
         // are those of record 2, so a right click must not move the current record.
         const QPoint at(40, 5);
         QContextMenuEvent click(QContextMenuEvent::Mouse, at,
                                 form.DBGrid1->viewport()->mapToGlobal(at));
         QCoreApplication::sendEvent(form.DBGrid1->viewport(), &click);
       }},
      {"Menu key", [&] { QTest::keyClick(form.DBGrid1, Qt::Key_Menu); }},
      {"Shift+F10", [&] { QTest::keyClick(form.DBGrid1, Qt::Key_F10, Qt::ShiftModifier); }},
  };
  for (const auto& r : requests) {
    SCOPED_TRACE(r.name);
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Done anew for each entry, so that the text of the former copy cannot pass for the result
      // of this one.
      OnSecondRecord();
      r.ask();
      // The request has returned and the menu is still open, so it is shown without blocking. The
      // action is then triggered directly, which does not close the menu; hence the explicit hide.
      ASSERT_TRUE(form.PopupMenu1->isVisible());
      c.action->trigger();
      form.PopupMenu1->hide();
      EXPECT_EQ(Clipboard(), c.text);
      EXPECT_EQ(form.Query1.RecNo(), 2);
    }
  }
  // From the keyboard the menu opens below the current record.
  OnSecondRecord();
  QTest::keyClick(form.DBGrid1, Qt::Key_Menu);
  // The viewport starts at the first record's row, below the titles. Record 2 is in the second
  // row, so its lower edge is two row heights down: 32 pixels for rows of 16.
  const int row_bottom =
      form.DBGrid1->viewport()->mapToGlobal(QPoint(0, 0)).y() + 2 * form.DBGrid1->RowHeight();
  EXPECT_EQ(form.PopupMenu1->geometry().top(), row_bottom);
  form.PopupMenu1->hide();
  EXPECT_TRUE(boxes_.Shown().empty());
}

// The count in the notice is of records: the copy with names writes two lines, yet its notice says
// 1. A copy started from the menu shows its notice below the button of the same format.
TEST_F(Form1CommandsTest, EachCopyLeavesANoticeBelowItsButton) {
  Start();
  TForm1& form = *form_;
  const struct {
    const char* name;
    std::function<void()> copy;
    QWidget* button;
    QString notice;
  } cases[] = {
      {"first button", [&] { QTest::mouseClick(form.SpeedButton1, Qt::LeftButton); },
       form.SpeedButton1, QStringLiteral("1 行をコピーしました")},
      {"copy to the end from the first record",
       [&] {
         QTest::keyClick(form.DBGrid1, Qt::Key_Home, Qt::ControlModifier);
         QCoreApplication::processEvents();
         QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
       },
       form.SpeedButton2, QStringLiteral("2 行をコピーしました")},
      {"comma with names, from the menu", [&] { form.Action6->trigger(); }, form.SpeedButton3,
       QStringLiteral("1 行をコピーしました")},
  };
  // One notice serves all the copies, so from the second case on it may still be visible, and the
  // text and the position have to change with each copy.
  Notice& notice = form.CopyNotice();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.copy();
    EXPECT_TRUE(notice.isVisible());
    EXPECT_EQ(notice.text(), c.notice);
    // The notice is a window of its own with a geometry in screen coordinates, so the button's
    // rectangle is moved there too.
    const QRect below = c.button->rect().translated(c.button->mapToGlobal(QPoint(0, 0)));
    EXPECT_EQ(notice.geometry().left(), below.left());
    // QRect::bottom() is the last row of pixels inside the button, so a notice that starts on the
    // very next row already passes.
    EXPECT_GT(notice.geometry().top(), below.bottom());
    // A screen reader learns of the notice through this interface, so its role and name are
    // checked as well as the visible text.
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&notice);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::ToolTip);
    EXPECT_EQ(accessible->text(QAccessible::Name), c.notice);
    // An activated notice would take the keyboard away from the grid.
    EXPECT_FALSE(notice.isActiveWindow());
    EXPECT_EQ(QApplication::focusWidget(), form.DBGrid1);
  }
}

TEST_F(Form1CommandsTest, NoticeGoesAwayByItself) {
  QWidget owner;
  owner.show();
  // A lifetime of 50 ms keeps the test short. It needs no database, so Start is not called and a
  // plain widget is the owner.
  Notice notice(&owner, std::chrono::milliseconds(50));
  notice.ShowBelow(&owner, QStringLiteral("3 行をコピーしました"));
  EXPECT_TRUE(notice.isVisible());
  // Polls for up to 100 times 10 ms, about a second, and ends as soon as the notice is gone, so a
  // slow machine does not fail the test.
  for (int i = 0; i < 100 && notice.isVisible(); ++i) QTest::qWait(10);
  EXPECT_FALSE(notice.isVisible());
}

// The copy runs with the wait cursor; the cursor comes back afterwards, failure or not.
TEST_F(Form1CommandsTest, CopiesShowTheWaitCursor) {
  Start();
  TForm1& form = *form_;
  std::vector<Qt::CursorShape> seen;
  // The signal comes while the copy is setting the clipboard, which is the moment to look at the
  // cursor; after the click it has been restored already.
  const QMetaObject::Connection watching =
      QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, [&] {
        const QCursor* cursor = QApplication::overrideCursor();
        seen.push_back(cursor != nullptr ? cursor->shape() : Qt::ArrowCursor);
      });
  for (QAbstractButton* button : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3}) {
    QTest::mouseClick(button, Qt::LeftButton);
  }
  // The handler refers to a local vector and the clipboard outlives the test, so the connection
  // must not be left in place.
  QObject::disconnect(watching);
  // Comparing the whole vector also checks that each click changed the clipboard exactly once.
  EXPECT_EQ(seen, (std::vector<Qt::CursorShape>{Qt::WaitCursor, Qt::WaitCursor, Qt::WaitCursor}));
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);

  form.Query1.Close();  // the copy to the end fails on a closed data set
  QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
  EXPECT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Keys that may move far through the records show the wait cursor while they move;
// one step does not, and nothing is left behind once the event loop runs again.
TEST_F(Form1CommandsTest, FarMovesShowTheWaitCursor) {
  // With 200 records, far more than the window shows, the page keys and the scroll bar have
  // somewhere to go.
  Start(NumberedCustomers(200));
  TForm1& form = *form_;
  struct CursorDuringMoves : DataSetObserver {
    // Called from within the move, so it sees the cursor that is set at that time. With several
    // events in one move the last one counts.
    void DataSetChanged(DataEvent) noexcept override {
      const QCursor* cursor = QApplication::overrideCursor();
      seen = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
    }
    Qt::CursorShape seen = Qt::ArrowCursor;
  } observer;
  form.Query1.AddObserver(&observer);
  const struct {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    Qt::CursorShape during;
  } cases[] = {
      {"Ctrl+End", Qt::Key_End, Qt::ControlModifier, Qt::WaitCursor},
      {"Up", Qt::Key_Up, Qt::NoModifier, Qt::ArrowCursor},
      {"PgUp", Qt::Key_PageUp, Qt::NoModifier, Qt::WaitCursor},
      {"Ctrl+Home", Qt::Key_Home, Qt::ControlModifier, Qt::WaitCursor},
      {"Down", Qt::Key_Down, Qt::NoModifier, Qt::ArrowCursor},
      {"PgDn", Qt::Key_PageDown, Qt::NoModifier, Qt::WaitCursor},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No case expects the blank cursor, so it stands for "no event seen" and a key that moved
    // nothing fails the comparison.
    observer.seen = Qt::BlankCursor;
    QTest::keyClick(form.DBGrid1, c.key, c.modifiers);
    EXPECT_EQ(observer.seen, c.during);
    // The wait cursor may stay until the event loop runs again, so events are handled before the
    // check that it is gone.
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  }
  // A press on the scroll bar's track below the thumb pages down as PgDn does.
  QScrollBar* bar = form.DBGrid1->verticalScrollBar();
  observer.seen = Qt::BlankCursor;
  // The former case left the view one page below the top, with the thumb high on the bar. A point
  // 20 pixels above the bar's lower end is therefore on the track below it.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(bar->width() / 2, bar->height() - 20));
  EXPECT_EQ(observer.seen, Qt::WaitCursor);
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  // The observer is a local variable and the form belongs to the fixture, so the query would
  // otherwise keep a pointer to a dead object.
  form.Query1.RemoveObserver(&observer);
}

// A copy to the end long enough to show its progress: the dialog appears, counts, and
// Esc stops the copy with the clipboard and the view as they were.
TEST_F(Form1CommandsTest, LongCopyShowsItsProgressAndEscStopsIt) {
  constexpr int kRecords = 5000;
  Start(NumberedCustomers(kRecords));
  TForm1& form = *form_;
  // Without a delay the dialog appears at once, however fast the machine copies.
  form.progress_delay = std::chrono::milliseconds(0);
  const struct {
    const char* name;
    bool press_esc;
    QString notice;
  } cases[] = {
      {"left to finish", false,
       QStringLiteral("%1 行をコピーしました").arg(QLocale().toString(kRecords - 39))},
      {"stopped with Esc", true, QStringLiteral("コピーを取り消しました")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A view away from the top: the 40th record current in the window's third row.
    QTest::keyClick(form.DBGrid1, Qt::Key_Home, Qt::ControlModifier);
    // From record 1, 41 steps down reach record 42 and two steps up reach 40. The current record
    // then is not at the edge of the view, so a copy that restored only the record and not the
    // scroll position would be noticed.
    for (int i = 0; i < 41; ++i) QTest::keyClick(form.DBGrid1, Qt::Key_Down);
    for (int i = 0; i < 2; ++i) QTest::keyClick(form.DBGrid1, Qt::Key_Up);
    QCoreApplication::processEvents();
    // The window's first record and the grid's row together describe the view; both are compared
    // after the copy.
    const std::int64_t first = form.Query1.WindowFirst();
    const int row = form.DBGrid1->Row();
    ASSERT_EQ(form.Query1.RecNo(), 40);
    QGuiApplication::clipboard()->setText(QStringLiteral("former"));

    QString label;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    // Set before the click, since the click returns only when the copy is over. The locals it
    // refers to are still alive then.
    QTimer::singleShot(0, [&] {  // runs while the copy handles events
      auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      // Without a dialog the label stays empty, and the check of its ending below reports it.
      if (dialog == nullptr) return;
      label = dialog->labelText();
      cursor = QApplication::overrideCursor()->shape();
      if (c.press_esc) QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);

    EXPECT_TRUE(label.endsWith(QStringLiteral("行をコピーしています…"))) << label.toStdString();
    EXPECT_EQ(cursor, Qt::BusyCursor);
    if (c.press_esc) {
      EXPECT_EQ(Clipboard(), QStringLiteral("former"));
    } else {
      // Numbers start at 1001, so record 40 is customer 1040 and record 5000 is 6000. The two ends
      // show that the copy began at the current record and reached the last one.
      EXPECT_TRUE(Clipboard().startsWith(QStringLiteral("1040\t\"Company 40\"\t\t40\r\n")));
      EXPECT_TRUE(Clipboard().endsWith(QStringLiteral("6000\t\"Company 5000\"\t\t5000\r\n")));
    }
    EXPECT_EQ(form.CopyNotice().text(), c.notice);
    EXPECT_EQ(form.Query1.RecNo(), 40);
    EXPECT_EQ(form.Query1.WindowFirst(), first);
    EXPECT_EQ(form.DBGrid1->Row(), row);
    // Controls left disabled would keep the grid from following the data set after the copy.
    EXPECT_FALSE(form.Query1.ControlsDisabled());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the dialog went with the copy";
    // Asks the window for its own focus widget, which Qt keeps even while the window is not the
    // active one, as may be the case just after the dialog closes.
    EXPECT_EQ(form.DBGrid1->window()->focusWidget(), form.DBGrid1);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

}  // namespace
