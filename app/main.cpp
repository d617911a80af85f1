#include <cstdio>
#include <memory>

#include "app/form1.h"
#include "platform/display/display_for_platform.h"
#include "platform/display/display_server.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  // Checked first: Qt aborts the process when it cannot open the display.
  auto display = std::make_unique<tableclip::DisplayServerCheck>(argc, argv);
  if (!display->Reachable()) {
    std::fprintf(stderr, "%s\n", tableclip::NoDisplayMessage().c_str());
    return 1;
  }
  tableclip::TApplication app(argc, argv);
  display.reset();  // Qt holds a connection of its own now
  TForm1 Form1;
  Form1.show();
  const int result = app.exec();
  tableclip::DisplayForPlatform().KeepTextAfterExit();
  return result;
}
