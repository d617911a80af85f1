#pragma once

// The main window: three copy buttons on a panel above the data grid. Its design-time
// settings live in Form1.ui; FormCreate wires the query to the grid and opens it.

#include <QWidget>

#include "platform/data_set.h"
#include "platform/sqlite/query.h"
#include "platform/ui/qt_clipboard.h"
#include "ui_Form1.h"

class TForm1 : public QWidget, public Ui::Form1 {
  Q_OBJECT

 public:
  // Builds the controls; FormCreate follows from the event loop, so that its failure
  // reaches the application's error box and the window opens all the same.
  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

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
  tableclip::QtClipboard clipboard_;
  bool centred_ = false;
};
