#include "platform/ui/qt_server_wait.h"

#include <QApplication>
#include <QProgressDialog>

#include "platform/ui/qt_progress.h"

namespace tableclip {

QtServerWait::QtServerWait(QWidget* window, std::chrono::milliseconds delay)
    : window_(window), had_window_(window != nullptr), delay_(delay) {}

QtServerWait::~QtServerWait() = default;

bool QtServerWait::Waiting(std::chrono::milliseconds waited) {
  // Nobody waits for the answer of a window that has gone.
  if (had_window_ && window_.isNull()) return false;
  if (!dialog_) {
    if (waited < delay_) return true;
    dialog_ = NewProgressDialog(window_.data(), QStringLiteral("サーバー"));
    dialog_->setLabelText(QStringLiteral("サーバーの応答を待っています"));
    dialog_->setRange(0, 0);  // a bar that only says "busy"
    dialog_->show();
    // The window waits, but the dialog answers: the pointer says so.
    if (QApplication::overrideCursor() != nullptr) {
      QApplication::changeOverrideCursor(Qt::BusyCursor);
    }
  }
  // Called every few hundredths of a second: the bar moves and Esc is heard at once.
  QCoreApplication::processEvents();
  return !dialog_->wasCanceled();
}

void QtServerWait::Done() noexcept { dialog_.reset(); }

}  // namespace tableclip
