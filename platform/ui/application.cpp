#include "platform/ui/application.h"

#include <QAbstractEventDispatcher>
#include <QMessageBox>
#include <QWidget>

#include "platform/data_set.h"
#include "platform/ui/db_grid_accessible.h"
#include "platform/ui/error_box_text.h"

namespace tableclip {
namespace {

QString ToQString(const std::u16string& text) {
  return QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size()));
}

// The box belongs to the window the user works in, so it is centred on it and stays
// above it even where no window manager tracks the active window.
QWidget* BoxParent() {
  if (QWidget* active = QApplication::activeWindow()) return active;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && widget->windowType() != Qt::Popup) return widget;
  }
  return nullptr;
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  const QString started_as =
      argc > 0 && argv[0] != nullptr ? QString::fromLocal8Bit(argv[0]) : applicationFilePath();
  title_ = ToQString(ApplicationTitle(started_as.toStdU16String()));
  InstallAccessibleInterfaces();
  // Between user actions no read stays open: other programs may write to the tables
  // while the window waits, and the next action reads what they wrote.
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [] { EndAllReads(); });
  }
}

void TApplication::HandleException(std::exception_ptr error) {
  const QString text = ToQString(ErrorBoxText(error));
  // While a box waits for the user, events go on; the same failure coming again (the
  // grid reading the record a failed copy stopped at) would only stack a second box.
  if (showing_.contains(text)) return;
  showing_.push_back(text);
  struct Shown {
    QStringList& showing;
    ~Shown() { showing.pop_back(); }
  } shown{showing_};
  if (hook_) {
    hook_(title_, text);
  } else {
    ShowErrorBox(title_, text);
  }
}

void TApplication::ShowErrorBox(const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, BoxParent());
  box.exec();
}

}  // namespace tableclip
