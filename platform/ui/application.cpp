#include "platform/ui/application.h"

#include <QAbstractEventDispatcher>
#include <QMessageBox>
#include <QWidget>

#include "platform/data/data_set.h"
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

// Whether an EndAllReads is queued already: one serves every read begun before it runs.
bool end_reads_queued = false;

// The end-reads request of the data sets: EndAllReads once the event loop has control
// again, after the event being handled, whichever loop runs (a nested one, or the
// system's own while a window is moved or sized, which never says it is about to block).
void QueueEndAllReads() noexcept {
  if (end_reads_queued) return;
  end_reads_queued = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [] {
        end_reads_queued = false;
        EndAllReads();
      },
      Qt::QueuedConnection);
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  const QString started_as =
      argc > 0 && argv[0] != nullptr ? QString::fromLocal8Bit(argv[0]) : applicationFilePath();
  title_ = ToQString(ApplicationTitle(started_as.toStdU16String()));
  InstallAccessibleInterfaces();
  // Between user actions no read stays open: other programs may write to the tables
  // while the window waits, and the next action reads what they wrote. Waiting is not
  // enough: Windows' dispatcher says it is about to block only when it found nothing at
  // all to do, so a loop kept busy until its timer is due never says it.
  SetEndReadsRequest(&QueueEndAllReads);
  if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [] { EndAllReads(); });
  }
}

TApplication::~TApplication() {
  SetEndReadsRequest(nullptr);
  end_reads_queued = false;  // what was queued goes with the application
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
