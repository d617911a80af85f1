#pragma once

// The main window: three copy buttons on a panel above the data grid. Its design-time
// settings live in Form1.ui; FormCreate wires the query to the grid and opens it. Each
// slot and event filter is a failure boundary: what it throws goes to the application's
// error box.
//
// Each copy also runs from its key (Action1 to Action3: Ctrl+C, Ctrl+Shift+C,
// Ctrl+Alt+C) and from the grid's context menu (right click, the Menu key, Shift+F10),
// which offers the same three copies with a first line of field names as well
// (Action4 to Action6). A copy shows the wait cursor while it runs and tells what it
// did in a notice below its button; a copy to the end that runs longer than a second
// shows its progress and can be stopped; so does a wait for a database server.

#include <QAction>
#include <QFrame>
#include <QToolButton>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "copy_commands/copy_commands.h"
#include "platform/data/data_set.h"
#include "platform/data/data_source.h"
#include "platform/display/display_system.h"
#include "platform/engines/engine_factory.h"
#include "platform/query/query.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_clipboard.h"
#include "platform/ui/qt_wait.h"

class QMenu;

namespace Ui {
class Form1;
}

namespace tableclip {
class Notice;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls; FormCreate follows from the event loop, so that its failure
  // reaches the application's error box and the window opens all the same. The copies go
  // to the clipboard of `display`, which outlives the window; Query1 reads by `settings`.
  TForm1(tableclip::DisplaySystem& display, tableclip::QuerySettings settings,
         QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls and actions of Form1.ui, children of the window.
  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  tableclip::TDBGrid* DBGrid1 = nullptr;
  QAction* Action1 = nullptr;
  QAction* Action2 = nullptr;
  QAction* Action3 = nullptr;
  QAction* Action4 = nullptr;
  QAction* Action5 = nullptr;
  QAction* Action6 = nullptr;
  // The grid's context menu: Action1 to Action6.
  QMenu* PopupMenu1 = nullptr;

  // The progress of a wait for a database server, shown after a second (before Query1,
  // which uses it, so that it outlives the query).
  tableclip::QtWait ServerWait1{this};
  tableclip::TQuery Query1;
  tableclip::TDataSource DataSource1;

  // How long a copy to the end runs before it shows its progress.
  std::chrono::milliseconds progress_delay = std::chrono::seconds(1);
  // The notice of the last copy ("36 行をコピーしました"), shown for a few seconds.
  tableclip::Notice& CopyNotice() const { return *notice_; }

 public slots:
  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();
  // The copies of SpeedButton1 to SpeedButton3 with a first line of field names.
  void Action4Execute();
  void Action5Execute();
  void Action6Execute();

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Runs `copy` under the wait cursor, then tells below `button` what it did; guarded.
  void CopyAndTell(QWidget* button, const std::function<tableclip::CopyOutcome()>& copy);
  void CopyToEnd(tableclip::TitleLine titles);
  // Pops the context menu up at `global`, or below the current row when null.
  void PopUpMenu(const QPoint* global);
  // Says on stderr, and in the title, that the sample stands in for DBDEMOS, and `why`.
  void TellSampleShown(const std::u16string& why);

  std::unique_ptr<Ui::Form1> ui_;
  tableclip::QtClipboard clipboard_;
  tableclip::Notice* notice_ = nullptr;
  bool centred_ = false;
};
