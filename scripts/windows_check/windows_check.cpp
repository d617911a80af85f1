// Prints one line per library of the Windows build (ICU, SQLite, libpq, Qt, threads) and
// shows a window for a moment, so that a run under wine shows that the deployed DLLs
// load and work.  Exits 0 when every line is as expected, 1 otherwise.
#include <QApplication>
#include <QLabel>
#include <QStyle>
#include <QTimer>
#include <cstdio>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <thread>
#include <unicode/uchar.h>
#include <unicode/ucol.h>
#include <unicode/uversion.h>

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
  QLabel label(QStringLiteral("tableclip の Windows 版の部品"));
  label.resize(320, 80);
  label.show();
  std::printf("qt %s platform %s style %s\n", qVersion(),
              qPrintable(QApplication::platformName()),
              qPrintable(app.style()->name()));
  ok = ok && QApplication::platformName() == QLatin1String("windows");
  std::fflush(stdout);
  QTimer::singleShot(1500, &app, &QApplication::quit);
  app.exec();
  std::printf("%s\n", ok ? "windows check passed" : "windows check FAILED");
  return ok ? 0 : 1;
}
