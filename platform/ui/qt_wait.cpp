#include "platform/ui/qt_wait.h"

#include <QApplication>
#include <QLocale>
#include <QProgressDialog>
#include <algorithm>

namespace tableclip {
namespace {

// How often the window's events are handled while the dialog shows: the bar moves
// smoothly and Esc is heard at once, and the work loses next to nothing.
constexpr qint64 kEventsEveryMs = 40;
// The bar's scale: a count of records may exceed what a progress bar holds.
constexpr int kBarSteps = 1000;

QString Count(std::int64_t n) { return QLocale().toString(static_cast<qlonglong>(n)); }

// Whether the work counts records (a copy's walk) rather than waits for an answer.
bool CountsRecords(const WaitState& state) { return state.done >= 0; }

}  // namespace

QtWait::QtWait(QWidget* window, std::chrono::milliseconds delay)
    : window_(window), had_window_(window != nullptr), delay_(delay) {}

QtWait::~QtWait() = default;

bool QtWait::Waiting(const WaitState& state) {
  // Nobody waits for the work of a window that has gone.
  if (had_window_ && window_.isNull()) return false;
  if (!dialog_) {
    if (state.waited < delay_) return true;
    Show(state);
  } else if (since_events_.elapsed() < kEventsEveryMs) {
    return !dialog_->wasCanceled();
  }
  Update(state);
  QCoreApplication::processEvents();
  since_events_.restart();
  return !dialog_->wasCanceled();
}

void QtWait::Done() noexcept { dialog_.reset(); }

void QtWait::Show(const WaitState& state) {
  dialog_ = std::make_unique<QProgressDialog>(window_.data());
  dialog_->setWindowTitle(CountsRecords(state) ? QStringLiteral("コピー中")
                                               : QStringLiteral("サーバー"));
  dialog_->setCancelButtonText(QStringLiteral("キャンセル"));
  dialog_->setWindowModality(Qt::WindowModal);
  dialog_->setAutoReset(false);
  dialog_->setAutoClose(false);
  dialog_->setMinimumDuration(0);
  dialog_->setMinimumWidth(280);
  // Esc rejects the dialog, which by itself would only hide it.
  QObject::connect(dialog_.get(), &QDialog::rejected, dialog_.get(), &QProgressDialog::cancel);
  if (!CountsRecords(state)) {
    dialog_->setLabelText(QStringLiteral("サーバーの応答を待っています"));
    dialog_->setRange(0, 0);  // a bar that only says "busy"
  }
  dialog_->show();
  // The work goes on, but the dialog answers: the pointer says so.
  if (QApplication::overrideCursor() != nullptr) QApplication::changeOverrideCursor(Qt::BusyCursor);
}

void QtWait::Update(const WaitState& state) {
  if (!CountsRecords(state)) return;
  if (state.total > 0) {
    dialog_->setRange(0, kBarSteps);
    dialog_->setValue(
        static_cast<int>(std::min(state.done, state.total) * kBarSteps / state.total));
    dialog_->setLabelText(
        QStringLiteral("%1 / %2 行をコピーしています…").arg(Count(state.done), Count(state.total)));
  } else {
    dialog_->setRange(0, 0);  // a bar that only says "busy"
    dialog_->setValue(0);
    dialog_->setLabelText(QStringLiteral("%1 行をコピーしています…").arg(Count(state.done)));
  }
}

}  // namespace tableclip
