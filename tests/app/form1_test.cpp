/*
 * Drives the window against a small SQLite file and checks its layout, the wiring of its query,
 * the text its buttons put on the clipboard, and what it does without a database. Each test calls
 * Start, or repeats its steps with an alias file of its own, and most then send keys and clicks to
 * the grid and the buttons. Results are read back from the clipboard, the data set, the grid and
 * the recorded error boxes. The alias has to be in place before the form is made, and events have
 * to be handled once before the query is used.
 */
#include "app/form1.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <filesystem>

#include "platform/base/utf8_path.h"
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
using tableclip::testing::TempDir;

// Three customers whose texts exercise the quoting: a space, a quotation mark, a comma,
// an empty value, Japanese with U+3000, a line break in a memo.
const char kCustomers[] =
    "CREATE TABLE customer (CustNo INTEGER, Company VARCHAR(30), City VARCHAR(20), "
    "Notes TEXT);"
    "INSERT INTO customer VALUES (1221, 'Kato Trading', 'Sendai', NULL);"
    "INSERT INTO customer VALUES (1231, '山田　商店', 'Osaka,Kita', 'say \"hi\"');"
    "INSERT INTO customer VALUES (1351, 'Blue', NULL, 'a' || char(13, 10) || 'b');";

// The window as the program starts it, on a customer table written by the test; the
// error boxes it shows are recorded instead of blocking.
class Form1Test : public ::testing::Test {
 protected:
  // A test that calls this a second time must reset form_ and alias_ first: the assignments below
  // build the new object before they destroy the old one.
  void Start(bool with_database = true) {
    if (with_database) MakeDatabase(data_.path() / "customer.db", kCustomers);
    // The directory "missing" is never created, so without a database the alias is defined but
    // opening the table fails.
    alias_ =
        std::make_unique<DbdemosAlias>(with_database ? data_.path() : data_.path() / "missing");
    form_ = std::make_unique<TForm1>(display_, QuerySettings::FromEnvironment());
    form_->show();
    QApplication::setActiveWindow(form_.get());
    QCoreApplication::processEvents();  // FormCreate runs from the event loop
  }

  QString Clipboard() const { return QGuiApplication::clipboard()->text(); }

  // The order of the members matters at the end: the form is destroyed before the alias, the
  // recorder of boxes, the display and the directory that it was started with.
  TempDir data_;
  tableclip::QtDisplaySystem display_;  // Qt's clipboard, as offscreen
  ErrorBoxes boxes_;
  std::unique_ptr<DbdemosAlias> alias_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(Form1Test, LayoutAndCaptions) {
  Start();
  TForm1& form = *form_;
  EXPECT_EQ(form.objectName(), QStringLiteral("Form1"));
  EXPECT_EQ(form.windowTitle(), QStringLiteral("データをクリップボードへコピー"));
  EXPECT_EQ(form.size(), QSize(384, 240));
  // The panel and the grid share the height without a gap: 32 + 208 = 240.
  EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 384, 32));
  EXPECT_EQ(form.DBGrid1->geometry(), QRect(0, 32, 384, 208));
  // Positions are relative to the panel. The buttons are 120 wide and one pixel apart: the first
  // covers x 8 to 127, the second starts at 129, the third at 250.
  const struct {
    QAbstractButton* button;
    QRect geometry;
    QString caption;
  } buttons[] = {
      {form.SpeedButton1, QRect(8, 3, 120, 25), QStringLiteral("タブ形式　現レコード")},
      {form.SpeedButton2, QRect(129, 3, 120, 25), QStringLiteral("タブ形式　全レコード")},
      {form.SpeedButton3, QRect(250, 3, 120, 25), QStringLiteral("CSV 形式　現レコード")},
  };
  for (const auto& b : buttons) {
    SCOPED_TRACE(b.caption.toStdString());
    EXPECT_EQ(b.button->parentWidget(), form.Panel1);
    EXPECT_EQ(b.button->geometry(), b.geometry);
    EXPECT_EQ(b.button->text(), b.caption);
    EXPECT_EQ(b.button->focusPolicy(), Qt::NoFocus);
  }
  // The caption holds two kinds of space that look alike in an editor: an ASCII one after CSV at
  // index 3 and a U+3000 between the words at index 6.
  EXPECT_EQ(form.SpeedButton3->text().at(3), QChar(u' '));
  EXPECT_EQ(form.SpeedButton3->text().at(6), QChar(u'\u3000'));

  const Qt::WindowFlags flags = form.windowFlags();
  EXPECT_TRUE(flags & Qt::WindowTitleHint);
  EXPECT_TRUE(flags & Qt::WindowSystemMenuHint);
  EXPECT_TRUE(flags & Qt::WindowCloseButtonHint);
  // The window has a title bar with a close button, but can be neither minimized nor maximized
  // from it.
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  // Qt tries the families in order, so the first is the preferred one and IPAPGothic can stand in
  // where it is not installed.
  EXPECT_EQ(form.font().families().value(0), QStringLiteral("ＭＳ Ｐゴシック"));
  EXPECT_TRUE(form.font().families().contains(QStringLiteral("IPAPGothic")));
  // A size in pixels, not points, does not grow with the screen's resolution, which the fixed
  // button sizes rely on.
  EXPECT_EQ(form.font().pixelSize(), 12);
  EXPECT_EQ(form.DBGrid1->font().pixelSize(), 12);

  const QPoint screen_centre = QGuiApplication::primaryScreen()->availableGeometry().center();
  // The frame with its title bar is centred, not just the client area, and within the part of the
  // screen that windows may use.
  EXPECT_EQ(form.frameGeometry().center(), screen_centre);
  EXPECT_EQ(QApplication::focusWidget(), form.DBGrid1);
}

TEST_F(Form1Test, FormCreateWiresAndOpensTheQuery) {
  Start();
  TForm1& form = *form_;
  EXPECT_EQ(form.DataSource1.DataSet(), &form.Query1);
  EXPECT_EQ(form.DBGrid1->DataSource(), &form.DataSource1);
  // The whole set is compared, so an option too many fails as well as a missing one.
  EXPECT_TRUE(form.DBGrid1->Options() ==
              (TDBGridOptions{dgTitles, dgIndicator, dgColumnResize, dgColLines, dgRowLines, dgTabs,
                              dgRowSelect, dgConfirmDelete, dgCancelOnExit, dgTitleClick,
                              dgTitleHotTrack}));
  EXPECT_EQ(form.Query1.Name(), u"Query1");
  EXPECT_EQ(form.Query1.DatabaseName(), u"DBDEMOS");
  EXPECT_EQ(form.Query1.SQL().Count(), 1);
  // The first 25 characters are exactly the statement up to the end of customer.db; what the text
  // has after them, such as a line end, is left out of the comparison.
  EXPECT_EQ(form.Query1.SQL().Text().substr(0, 25), u"select * from customer.db");
  EXPECT_TRUE(form.Query1.Active());
  // Rows count from 1 and columns from 0: row 1, column 1 is the Company of the first record.
  EXPECT_EQ(form.DBGrid1->CellText(1, 1), QStringLiteral("Kato Trading"));
  EXPECT_TRUE(boxes_.Shown().empty());
}

TEST_F(Form1Test, ResizingStretchesTheGrid) {
  Start();
  TForm1& form = *form_;
  const int rows = form.DBGrid1->VisibleRowCount();
  form.resize(600, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(form.Panel1->geometry(), QRect(0, 0, 600, 32));
  // The panel keeps its height of 32 and the grid takes the rest: 400 - 32 = 368.
  EXPECT_EQ(form.DBGrid1->geometry(), QRect(0, 32, 600, 368));
  EXPECT_GT(form.DBGrid1->VisibleRowCount(), rows);
  // The data set holds a window of records as long as the grid's visible rows, so a resize has to
  // reach it too.
  EXPECT_EQ(form.Query1.WindowSize(), form.DBGrid1->VisibleRowCount());
}

TEST_F(Form1Test, ButtonsCopyAndLeaveTheFocusOnTheGrid) {
  Start();
  TForm1& form = *form_;
  // Null values become empty fields whose separator stays, so record 1 ends in a tab or comma
  // before the line end. Quotation marks inside a value are doubled, and a line break inside a
  // memo is kept but quoted. The copy to the end starts at the current record: from the third it
  // is one line.
  const struct {
    const char* name;
    int downs;  // Down keys pressed in the grid before the click
    QAbstractButton* button;
    QString text;
  } cases[] = {
      {"tab, first", 0, form.SpeedButton1, QStringLiteral("1221\t\"Kato Trading\"\tSendai\t\r\n")},
      {"comma, first", 0, form.SpeedButton3, QStringLiteral("1221,\"Kato Trading\",Sendai,\r\n")},
      {"tab, second", 1, form.SpeedButton1,
       QStringLiteral("1231\t山田　商店\tOsaka,Kita\t\"say \"\"hi\"\"\"\r\n")},
      {"comma, second", 1, form.SpeedButton3,
       QStringLiteral("1231,山田　商店,\"Osaka,Kita\",\"say \"\"hi\"\"\"\r\n")},
      {"comma, memo", 2, form.SpeedButton3, QStringLiteral("1351,Blue,,\"a\r\nb\"\r\n")},
      {"all from first", 0, form.SpeedButton2,
       QStringLiteral("1221\t\"Kato Trading\"\tSendai\t\r\n"
                      "1231\t山田　商店\tOsaka,Kita\t\"say \"\"hi\"\"\"\r\n"
                      "1351\tBlue\t\t\"a\r\nb\"\r\n")},
      {"all from third", 2, form.SpeedButton2, QStringLiteral("1351\tBlue\t\t\"a\r\nb\"\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Back to record 1 first, so that c.downs steps lead to record c.downs + 1 whatever the former
    // case did.
    QTest::keyClick(form.DBGrid1, Qt::Key_Home, Qt::ControlModifier);
    for (int i = 0; i < c.downs; ++i) QTest::keyClick(form.DBGrid1, Qt::Key_Down);
    QGuiApplication::clipboard()->setText(QStringLiteral("former"));
    form.DBGrid1->clearFocus();  // the click gives it back
    QTest::mouseClick(c.button, Qt::LeftButton);
    // Its Japanese is in an 8-bit column: as the system code page gives it back.
    EXPECT_EQ(Clipboard(),
              QString::fromStdString(tableclip::testing::InCodePage(c.text.toStdString())));
    EXPECT_EQ(QApplication::focusWidget(), form.DBGrid1);
    // The record and the grid's row must be as before the click, even after a copy that read on to
    // the last record.
    EXPECT_EQ(form.Query1.RecNo(), c.downs + 1);
    EXPECT_EQ(form.DBGrid1->Row(), c.downs + 1);
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

// Another connection changes the table while the window is idle; it must get its lock, and the
// next copies must show what it wrote without the user reopening anything.
TEST_F(Form1Test, AWaitingWindowHoldsNoLockAndTheNextClickCopiesTheNewState) {
  const struct {
    const char* name;
    // Kept busy until its timer is due, a loop may never block: Windows' dispatcher then
    // never says it is about to.
    bool busy;
  } cases[] = {{"idle", false}, {"busy until the wait's end", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The second case needs the original rows, which the first one changed. The form goes first so
    // that its connection is closed before the file is removed; Windows would refuse to delete an
    // open file.
    form_.reset();
    alias_.reset();
    std::filesystem::remove(data_.path() / "customer.db");
    Start();
    TForm1& form = *form_;
    QTest::keyClick(form.DBGrid1, Qt::Key_Down);
    {
      QEventLoop waiting;  // the event loop has control: every read ends
      QElapsedTimer since;
      since.start();
      QTimer::singleShot(20, &waiting, &QEventLoop::quit);
      if (c.busy) {
        // Due at once, this handler holds the loop until 40 ms have passed, by which time the quit
        // timer of 20 ms is overdue. The loop can then go on to its end without ever having slept.
        QTimer::singleShot(0, &waiting, [&since] {
          while (!since.hasExpired(40)) {
          }
        });
      }
      waiting.exec();
    }

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(tableclip::Utf8FromPath(data_.path() / "customer.db").c_str(), &writer),
              SQLITE_OK);
    // An ordinary busy timeout: a lock kept by the waiting window would fail the commit.
    sqlite3_busy_timeout(writer, 5000);
    // Without a BEGIN each statement is a transaction of its own, so both the update and the
    // insert need the write lock. If it is not free within the 5 seconds, the result is
    // SQLITE_BUSY.
    EXPECT_EQ(sqlite3_exec(writer,
                           "UPDATE customer SET Company = 'Renamed' WHERE CustNo = 1231;"
                           "INSERT INTO customer VALUES (1400, 'Added', NULL, NULL);",
                           nullptr, nullptr, nullptr),
              SQLITE_OK)
        << sqlite3_errmsg(writer);
    sqlite3_close(writer);

    // No key is pressed and nothing is refreshed before the click, so the copy itself has to read
    // the record again.
    QTest::mouseClick(form.SpeedButton1, Qt::LeftButton);
    EXPECT_EQ(Clipboard(), QStringLiteral("1231\tRenamed\tOsaka,Kita\t\"say \"\"hi\"\"\"\r\n"));
    // The grid shows the new name as well, so what is seen and what was copied agree.
    EXPECT_EQ(form.DBGrid1->CellText(2, 1), QStringLiteral("Renamed"));
    // From the second record to the end: customer 1221 is left out, and 1400, added after the
    // window opened, is included.
    QTest::mouseClick(form.SpeedButton2, Qt::LeftButton);
    EXPECT_EQ(Clipboard(), QStringLiteral("1231\tRenamed\tOsaka,Kita\t\"say \"\"hi\"\"\"\r\n"
                                          "1351\tBlue\t\t\"a\r\nb\"\r\n"
                                          "1400\tAdded\t\t\r\n"));
  }
  EXPECT_TRUE(boxes_.Shown().empty());
}

// Without a DBDEMOS section the window shows sample data, and says so in its title and in one line
// on stderr that lists the sections found. With the section defined it says nothing.
TEST_F(Form1Test, SampleInPlaceOfAMisspeltDbdemosIsSaidOnce) {
  MakeDatabase(data_.path() / "customer.db", kCustomers);
  const std::string data = tableclip::Utf8FromPath(data_.path());
  const struct {
    const char* name;
    std::string ini;
    QString title;
    std::string said;  // the program's lines on stderr; $F stands for the alias file
  } cases[] = {
      {"DBDEMOS defined", "[DBDEMOS]\npath = " + data + "\n",
       QStringLiteral("データをクリップボードへコピー"), ""},
      {"misspelt", "[DBDEMO]\npath = " + data + "\n[SHOP]\ndriver = postgresql\n",
       QStringLiteral("データをクリップボードへコピー (サンプル: DBDEMOS なし)"),
       "tableclip: エイリアスの設定ファイル '$F' に DBDEMOS がありません (セクション: DBDEMO, "
       "SHOP). サンプルを表示します\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    form_.reset();
    alias_.reset();  // the former variable back first
    alias_ = std::make_unique<DbdemosAlias>(tableclip::testing::AliasFileText{c.ini});
    std::string said = c.said;  // Qt's own warnings aside
    // Only the second case has the placeholder. The file's path is known only once the alias
    // exists, so it is filled in here.
    if (const auto at = said.find("$F"); at != std::string::npos) {
      said.replace(at, 2, tableclip::Utf8FromPath(alias_->File()));
    }
    ::testing::internal::CaptureStderr();
    // The form is made while stderr is captured, and the capture lasts until its first events are
    // handled, since the query is opened from the event loop.
    form_ = std::make_unique<TForm1>(display_, QuerySettings::FromEnvironment());
    form_->show();
    QCoreApplication::processEvents();  // FormCreate runs from the event loop
    const std::string captured = ::testing::internal::GetCapturedStderr();
    std::string ours;
    // Collects each piece from the program's prefix through its line end. Should the last line
    // have no line end, npos + 1 wraps to 0 and the length to a huge value, so substr takes all
    // that is left.
    for (std::size_t at = captured.find("tableclip: "); at != std::string::npos;
         at = captured.find("tableclip: ", at + 1)) {
      ours += captured.substr(at, captured.find('\n', at) + 1 - at);
    }
    // The pieces are joined, so a message printed twice would not match.
    EXPECT_EQ(ours, said);
    EXPECT_EQ(form_->windowTitle(), c.title);
    EXPECT_TRUE(form_->Query1.Active());
    // There are columns in both cases: the sample fills the grid when the alias is missing.
    EXPECT_GT(form_->DBGrid1->TitleRow()->count(), 0);
    EXPECT_TRUE(boxes_.Shown().empty());
  }
}

TEST_F(Form1Test, MissingDatabaseShowsOneBoxThenAnEmptyWindow) {
  Start(/*with_database=*/false);
  TForm1& form = *form_;
  // An assertion, because the lines below read the first box and would index an empty list.
  ASSERT_EQ(boxes_.Shown().size(), 1u);
  EXPECT_EQ(boxes_.Shown()[0].caption, QStringLiteral("Tableclip"));
  EXPECT_FALSE(boxes_.Shown()[0].text.isEmpty());
  EXPECT_TRUE(form.isVisible());
  EXPECT_FALSE(form.Query1.Active());
  EXPECT_EQ(form.DBGrid1->TitleRow()->count(), 0);

  QGuiApplication::clipboard()->setText(QStringLiteral("kept"));
  // Starts at the one box from the failed opening. Each click must add exactly one more, so the
  // sizes are 2, 3 and 4.
  size_t shown = 1;
  for (QWidget* button : {form.SpeedButton1, form.SpeedButton2, form.SpeedButton3}) {
    SCOPED_TRACE(button->objectName().toStdString());
    QTest::mouseClick(button, Qt::LeftButton);
    // A failed copy must leave the former text alone rather than clear the clipboard.
    EXPECT_EQ(Clipboard(), QStringLiteral("kept"));
    ASSERT_EQ(boxes_.Shown().size(), ++shown);
    EXPECT_EQ(boxes_.Shown().back().caption, QStringLiteral("Tableclip"));
    EXPECT_EQ(boxes_.Shown().back().text,
              QStringLiteral("Query1: データセットは閉じているため, この操作は実行できません."));
    // The notice reports a success, so it must not appear next to the error box.
    EXPECT_FALSE(form.CopyNotice().isVisible());
  }
}

}  // namespace
