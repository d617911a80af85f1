#include "app/form1.h"

#include <QGuiApplication>
#include <QScreen>

#include "copy_commands/copy_commands.h"
#include "platform/ui/guarded.h"
#include "ui_Form1.h"

using namespace tableclip;

TForm1::TForm1(QWidget* parent) : QWidget(parent), ui_(std::make_unique<Ui::Form1>()) {
  ui_->setupUi(this);
  Panel1 = ui_->Panel1;
  SpeedButton1 = ui_->SpeedButton1;
  SpeedButton2 = ui_->SpeedButton2;
  SpeedButton3 = ui_->SpeedButton3;
  DBGrid1 = ui_->DBGrid1;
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
  QMetaObject::invokeMethod(this, &TForm1::FormCreate, Qt::QueuedConnection);
}

TForm1::~TForm1() { DBGrid1->SetDataSource(nullptr); }

void TForm1::showEvent(QShowEvent* event) {
  // Centred once, when the window system has given the window its frame.
  if (!centred_) {
    centred_ = true;
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QWidget::showEvent(event);
}

void TForm1::FormCreate() {
  Guarded([this] {
    Query1.Close();
    DataSource1.SetDataSet(&Query1);
    DBGrid1->SetDataSource(&DataSource1);
    DBGrid1->SetOptions(DBGrid1->Options() - dgEditing);
    DBGrid1->SetOptions(DBGrid1->Options() + dgRowSelect);
    Query1.SetDatabaseName(u"DBDEMOS");
    Query1.SQL().Clear();
    Query1.SQL().Add(u"select * from customer.db");
    Query1.Open();
  });
}

void TForm1::SpeedButton1Click() {
  Guarded([this] { tableclip::SpeedButton1Click(*DBGrid1, clipboard_); });
}

void TForm1::SpeedButton2Click() {
  Guarded([this] { tableclip::SpeedButton2Click(*DBGrid1, clipboard_); });
}

void TForm1::SpeedButton3Click() {
  Guarded([this] { tableclip::SpeedButton3Click(*DBGrid1, clipboard_); });
}
