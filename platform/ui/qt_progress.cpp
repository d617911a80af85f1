#include "platform/ui/qt_progress.h"

#include <QApplication>
#include <QLocale>
#include <QProgressDialog>

namespace tableclip {
namespace {

// How often the window's events are handled while the dialog shows: the bar moves
// smoothly and Esc is heard at once, and the walk loses next to nothing.
constexpr qint64 kEventsEveryMs = 40;
// The bar's scale: a count of records may exceed what a progress bar holds.
constexpr int kBarSteps = 1000;

QString Count(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

}  // namespace

QtProgress::QtProgress(QWidget* window, std::chrono::milliseconds delay)
    : window_(window), delay_(delay) {
  walk_.start();
}

QtProgress::~QtProgress() = default;

bool QtProgress::Step(std::int64_t done, std::int64_t total) {
  if (!dialog_) {
    if (walk_.elapsed() < delay_.count()) return true;
    Show();
  } else if (since_events_.elapsed() < kEventsEveryMs) {
    return !dialog_->wasCanceled();
  }
  Update(done, total);
  QCoreApplication::processEvents();
  since_events_.restart();
  return !dialog_->wasCanceled();
}

std::unique_ptr<QProgressDialog> NewProgressDialog(QWidget* window, const QString& title) {
  auto dialog = std::make_unique<QProgressDialog>(window);
  dialog->setWindowTitle(title);
  dialog->setCancelButtonText(QStringLiteral("キャンセル"));
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setAutoReset(false);
  dialog->setAutoClose(false);
  dialog->setMinimumDuration(0);
  dialog->setMinimumWidth(280);
  // Esc rejects the dialog, which by itself would only hide it.
  QObject::connect(dialog.get(), &QDialog::rejected, dialog.get(), &QProgressDialog::cancel);
  return dialog;
}

void QtProgress::Show() {
  dialog_ = NewProgressDialog(window_.data(), QStringLiteral("コピー中"));
  dialog_->show();
  // The walk goes on, but the dialog answers: the pointer says so.
  if (QApplication::overrideCursor() != nullptr) QApplication::changeOverrideCursor(Qt::BusyCursor);
}

void QtProgress::Update(std::int64_t done, std::int64_t total) {
  if (total > 0) {
    dialog_->setRange(0, kBarSteps);
    dialog_->setValue(static_cast<int>(std::min(done, total) * kBarSteps / total));
    dialog_->setLabelText(
        QStringLiteral("%1 / %2 行をコピーしています…").arg(Count(done), Count(total)));
  } else {
    dialog_->setRange(0, 0);  // a bar that only says "busy"
    dialog_->setValue(0);
    dialog_->setLabelText(QStringLiteral("%1 行をコピーしています…").arg(Count(done)));
  }
}

}  // namespace tableclip
