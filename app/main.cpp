#include <cstdio>

#include "app/form1.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard_keeper.h"
#include "platform/ui/display_server.h"

int main(int argc, char** argv) {
  // Checked first: Qt aborts the process when it cannot open the display.
  if (!tableclip::DisplayServerReachable(argc, argv)) {
    std::fprintf(stderr, "%s\n", tableclip::NoDisplayMessage().c_str());
    return 1;
  }
  tableclip::TApplication app(argc, argv);
  TForm1 Form1;
  Form1.show();
  const int result = app.exec();
  tableclip::KeepClipboardAfterExit();
  return result;
}
