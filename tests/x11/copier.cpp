// keeper_copier: the exit path of tableclip without its window. Puts its standard input
// (UTF-8) on the clipboard as tableclip's copies do (through the display system), runs and
// ends the event loop, and keeps the clipboard as tableclip does. Lives beside tableclip in bin/,
// so that it finds the keeper where tableclip does.
#include <QByteArray>
#include <QGuiApplication>
#include <QTimer>
#include <iostream>
#include <iterator>
#include <string>

#include "platform/display_choice/display_for_platform.h"
#include "platform/os/no_trace.h"

int main(int argc, char** argv) {
  tableclip::LeaveNoTrace();  // as tableclip: no session bus started for the tests either
  const std::string text(std::istreambuf_iterator<char>(std::cin), {});
  QGuiApplication app(argc, argv);
  tableclip::DisplaySystem& display_system = tableclip::DisplayForPlatform();
  display_system.SetText(QByteArray(text.data(), static_cast<qsizetype>(text.size())));
  QTimer::singleShot(0, &app, &QCoreApplication::quit);
  const int result = app.exec();
  display_system.KeepTextAfterExit();
  return result;
}
