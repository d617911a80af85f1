/*
 * Assembles the main window and turns its clicks, keys and menu choices into copies of the grid's
 * rows. The constructor only builds and connects controls; FormCreate, queued on the event loop,
 * configures the query and opens it. The copy slots all end in CopyAndTell, which runs one command
 * on the shared grid and clipboard and turns its CopyOutcome into a notice.
 */
#include "app/form1.h"

#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <cstdio>

#include "platform/ui/guarded.h"
#include "platform/ui/notice.h"
#include "platform/ui/qt_wait.h"
#include "platform/ui/wait_cursor.h"
#include "record_text/utf.h"
#include "ui_Form1.h"

using namespace tableclip;

namespace {

// Cancellation is tested first, so a stopped copy shows no count. The locale groups the digits:
// 12345 reads "12,345" where the comma is the separator.
QString NoticeText(const CopyOutcome& outcome) {
  if (outcome.cancelled) return QStringLiteral("コピーを取り消しました");
  return QStringLiteral("%1 行をコピーしました")
      .arg(QLocale().toString(static_cast<qlonglong>(outcome.records)));
}

// Shift+F10 must match exactly, so Ctrl+Shift+F10 is not a menu key; Key_Menu counts with any
// modifiers.
bool IsMenuKey(const QKeyEvent& key) {
  return key.key() == Qt::Key_Menu ||
         (key.key() == Qt::Key_F10 && key.modifiers() == Qt::ShiftModifier);
}

}  // namespace

TForm1::TForm1(DisplaySystem& display, QuerySettings settings, QWidget* parent)
    : QWidget(parent),
      Query1(u"Query1", MakeQueryEngine, std::move(settings)),
      ui_(std::make_unique<Ui::Form1>()),
      clipboard_(display) {
  ui_->setupUi(this);
  Panel1 = ui_->Panel1;
  SpeedButton1 = ui_->SpeedButton1;
  SpeedButton2 = ui_->SpeedButton2;
  SpeedButton3 = ui_->SpeedButton3;
  DBGrid1 = ui_->DBGrid1;
  Action1 = ui_->Action1;
  Action2 = ui_->Action2;
  Action3 = ui_->Action3;
  Action4 = ui_->Action4;
  Action5 = ui_->Action5;
  Action6 = ui_->Action6;
  setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowCloseButtonHint);
  // The window's face is designed in 12-pixel characters; the fallbacks carry the
  // Japanese glyphs where the first family is not installed.
  QFont face = font();
  face.setFamilies({QStringLiteral("ＭＳ Ｐゴシック"), QStringLiteral("IPAPGothic"),
                    QStringLiteral("Noto Sans CJK JP")});
  face.setPixelSize(12);
  setFont(face);
  resize(384, 240);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addActions({Action1, Action2, Action3});
  PopupMenu1->addSeparator();
  PopupMenu1->addActions({Action4, Action5, Action6});
  DBGrid1->installEventFilter(this);
  // Key presses reach the grid itself but mouse requests arrive at its viewport, so both need the
  // filter.
  DBGrid1->viewport()->installEventFilter(this);
  auto* long_moves = new WaitCursorOnLongMoves(this);
  long_moves->Watch(DBGrid1);
  long_moves->Watch(DBGrid1->verticalScrollBar());
  notice_ = new Notice(this);
  Query1.SetServerWait(&ServerWait1);

  QMetaObject::invokeMethod(this, &TForm1::FormCreate, Qt::QueuedConnection);
}

// Defaulted here because deleting ui_ needs the complete Ui::Form1, which the header only
// declares.
TForm1::~TForm1() = default;

void TForm1::showEvent(QShowEvent* event) {
  // Centred once, when the window system has given the window its frame.
  if (!centred_) {
    // Set on the first show, so a window hidden and shown again stays where the user moved it.
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      // The frame includes the title bar, and move() places the frame's corner: a 384 by 270 frame
      // on a 1920 by 1040 area at the origin goes to (768, 385).
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  bool handled = false;
  Guarded([&] {
    if (event->type() == QEvent::KeyPress && watched == DBGrid1 &&
        IsMenuKey(*static_cast<QKeyEvent*>(event))) {
      PopUpMenu(nullptr);
      // Set after the menu is up: if PopUpMenu throws, the event still goes on to the grid.
      handled = true;
    } else if (event->type() == QEvent::ContextMenu) {
      const auto& request = *static_cast<QContextMenuEvent*>(event);
      const QPoint at = request.globalPos();
      PopUpMenu(request.reason() == QContextMenuEvent::Mouse ? &at : nullptr);
      handled = true;
    }
  });
  return handled;
}

void TForm1::PopUpMenu(const QPoint* global) {
  if (global != nullptr) {
    PopupMenu1->popup(*global);
    return;
  }
  const int height = DBGrid1->RowHeight();
  // With rows 20 pixels high and Row() 3, the menu opens at (20, 60) of the viewport, converted
  // because popup() takes screen coordinates.
  PopupMenu1->popup(DBGrid1->viewport()->mapToGlobal(QPoint(height, DBGrid1->Row() * height)));
}

void TForm1::FormCreate() {
  Guarded([this] {
    Query1.Close();
    DataSource1.SetDataSet(&Query1);
    DBGrid1->SetDataSource(&DataSource1);
    DBGrid1->SetOptions(DBGrid1->Options() - dgEditing);
    DBGrid1->SetOptions(DBGrid1->Options() + dgRowSelect);
    Query1.SetDatabaseName(u"DBDEMOS");
    // Clearing first keeps a repeated call from adding a second select.
    Query1.SQL().Clear();
    Query1.SQL().Add(u"select * from customer.db");
    Query1.Open();
    if (!Query1.AliasNote().empty()) TellSampleShown(Query1.AliasNote());
  });
}

void TForm1::TellSampleShown(const std::u16string& why) {
  // A misspelt section in the alias file would otherwise show the sample without a word.
  std::fprintf(stderr, "tableclip: %s. サンプルを表示します\n", Utf16ToUtf8(why).c_str());
  setWindowTitle(windowTitle() + QStringLiteral(" (サンプル: DBDEMOS なし)"));
}

void TForm1::CopyAndTell(QWidget* button, const std::function<CopyOutcome()>& copy) {
  Guarded([&] {
    clipboard_.CopyStarts();
    // Declared outside the block so that it outlives the wait cursor, which ends before the notice
    // appears. A copy that throws skips the notice.
    CopyOutcome outcome;
    {
      WaitCursor wait;
      outcome = copy();
    }
    notice_->ShowBelow(button, NoticeText(outcome));
  });
}

void TForm1::CopyToEnd(TitleLine titles) {
  CopyAndTell(SpeedButton2, [&] {
    // Built per copy, so a changed progress_delay applies from the next one.
    QtWait progress(this, progress_delay);
    // The qualifier is needed: inside the class the bare name finds the slot, not the command.
    return tableclip::SpeedButton2Click(*DBGrid1, clipboard_, progress, titles);
  });
}

void TForm1::SpeedButton1Click() {
  CopyAndTell(SpeedButton1, [this] { return tableclip::SpeedButton1Click(*DBGrid1, clipboard_); });
}

void TForm1::SpeedButton2Click() { CopyToEnd(TitleLine::kNone); }

void TForm1::SpeedButton3Click() {
  CopyAndTell(SpeedButton3, [this] { return tableclip::SpeedButton3Click(*DBGrid1, clipboard_); });
}

void TForm1::Action4Execute() {
  // A menu copy has no button of its own, so its notice appears below the button of the matching
  // plain copy.
  CopyAndTell(SpeedButton1, [this] {
    return tableclip::SpeedButton1Click(*DBGrid1, clipboard_, TitleLine::kFieldNames);
  });
}

void TForm1::Action5Execute() { CopyToEnd(TitleLine::kFieldNames); }

void TForm1::Action6Execute() {
  CopyAndTell(SpeedButton3, [this] {
    return tableclip::SpeedButton3Click(*DBGrid1, clipboard_, TitleLine::kFieldNames);
  });
}
