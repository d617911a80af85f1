#include <cstdio>
#include <memory>

#include "app/form1.h"
#include "platform/display_choice/display_for_platform.h"
#include "platform/display_choice/display_server.h"
#include "platform/os/no_trace.h"
#include "platform/os/termination_signals.h"
#include "platform/ui/application.h"

int main(int argc, char** argv) {
  tableclip::LeaveNoTrace();
  // Checked first: Qt aborts the process when it cannot open the display.
  auto display = std::make_unique<tableclip::DisplayServerCheck>(argc, argv);
  if (!display->Reachable()) {
    std::fprintf(stderr, "%s\n", tableclip::NoDisplayMessage().c_str());
    return 1;
  }
  tableclip::TApplication app(argc, argv);
  display.reset();  // Qt holds a connection of its own now
  tableclip::QuitOnTerminationSignals();
  // Chosen before the window shows: on Wayland it needs the serials of the user's input.
  tableclip::DisplaySystem& display_system = tableclip::DisplayForPlatform();
  auto Form1 =
      std::make_unique<TForm1>(display_system, tableclip::QuerySettings::FromEnvironment());
  Form1->show();
  const int result = app.exec();
  // The window, the query and everything else go; only the text may stay.
  Form1.reset();
  display_system.KeepTextAfterExit();
  return result;
}
