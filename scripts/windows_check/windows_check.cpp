// Prints one line per library of the Windows build (ICU, SQLite, libpq, Qt, threads) and
// shows a window made from a .ui file for a moment, so that a run under wine shows that
// the deployed DLLs load and work.  With a file name as its argument it saves a picture
// of the screen there while the window shows.  Exits 0 when every line is as expected,
// 1 otherwise.
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unicode/ucol.h>
#include <unicode/uversion.h>

#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <thread>
#include <utility>

#include "ui_windows_check.h"

namespace {

// A window with a slot of its own, so that moc runs on this file too.
class CheckWindow : public QWidget {
  Q_OBJECT
 public:
  explicit CheckWindow(QString shot) : shot_(std::move(shot)) { ui_.setupUi(this); }

 public slots:
  void finish() {
    if (!shot_.isEmpty()) screen()->grabWindow(0).save(shot_);
    QApplication::quit();
  }

 private:
  Ui::CheckWindow ui_;
  QString shot_;
};

}  // namespace

int main(int argc, char** argv) {
  bool ok = true;

  UVersionInfo icu;
  u_getVersion(icu);
  char icu_text[U_MAX_VERSION_STRING_LENGTH];
  u_versionToString(icu, icu_text);
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("ja", &status);  // needs the data DLL and i18n
  std::printf("icu %s collator(ja) %s\n", icu_text, u_errorName(status));
  ok = ok && U_SUCCESS(status);
  ucol_close(collator);

  const int metadata = sqlite3_compileoption_used("ENABLE_COLUMN_METADATA");
  std::printf("sqlite %s ENABLE_COLUMN_METADATA=%d\n", sqlite3_libversion(), metadata);
  ok = ok && metadata == 1;

  std::printf("libpq %d\n", PQlibVersion());
  ok = ok && PQlibVersion() >= 150000;

  int from_thread = 0;
  std::thread([&] { from_thread = 1; }).join();
  std::printf("std::thread %d\n", from_thread);
  ok = ok && from_thread == 1;

  QApplication app(argc, argv);
  CheckWindow window(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
  window.show();
  std::printf("qt %s platform %s style %s\n", qVersion(), qPrintable(QApplication::platformName()),
              qPrintable(app.style()->name()));
  ok = ok && QApplication::platformName() == QLatin1String("windows");
  std::fflush(stdout);
  QTimer::singleShot(1500, &window, &CheckWindow::finish);
  app.exec();
  std::printf("%s\n", ok ? "windows check passed" : "windows check FAILED");
  return ok ? 0 : 1;
}

#include "windows_check.moc"
