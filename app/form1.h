#pragma once

// The main window: three copy buttons on a panel above the data grid. Its design-time
// settings live in Form1.ui; FormCreate wires the query to the grid and opens it. Each
// slot is a failure boundary: what it throws goes to the application's error box.

#include <QFrame>
#include <QToolButton>
#include <QWidget>
#include <memory>

#include "platform/data_set.h"
#include "platform/sqlite/query.h"
#include "platform/ui/db_grid.h"
#include "platform/ui/qt_clipboard.h"

namespace Ui {
class Form1;
}

class TForm1 : public QWidget {
  Q_OBJECT

 public:
  // Builds the controls; FormCreate follows from the event loop, so that its failure
  // reaches the application's error box and the window opens all the same.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // The controls of Form1.ui, children of the window.
  QFrame* Panel1 = nullptr;
  QToolButton* SpeedButton1 = nullptr;
  QToolButton* SpeedButton2 = nullptr;
  QToolButton* SpeedButton3 = nullptr;
  tableclip::TDBGrid* DBGrid1 = nullptr;

  tableclip::TQuery Query1{u"Query1"};
  tableclip::TDataSource DataSource1;

 public slots:
  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  std::unique_ptr<Ui::Form1> ui_;
  tableclip::QtClipboard clipboard_;
  bool centred_ = false;
};
