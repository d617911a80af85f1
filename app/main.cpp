#include <cstdio>
#include <memory>

#include "app/form1.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard_keeper.h"
#include "platform/ui/display_server.h"
#include "platform/wayland/wayland_selection.h"

int main(int argc, char** argv) {
  // Checked first: Qt aborts the process when it cannot open the display.
  auto display = std::make_unique<tableclip::DisplayServerCheck>(argc, argv);
  if (!display->Reachable()) {
    std::fprintf(stderr, "%s\n", tableclip::NoDisplayMessage().c_str());
    return 1;
  }
  tableclip::TApplication app(argc, argv);
  display.reset();  // Qt holds a connection of its own now
  // Before the window shows: the selection needs the serials of the user's input.
  tableclip::WaylandSelection* const wayland = tableclip::WaylandSelection::ForApplication();
  auto Form1 = std::make_unique<TForm1>();
  Form1->show();
  const int result = app.exec();
  // The window, the query and everything else go; only the text stays.
  Form1.reset();
  if (wayland != nullptr) wayland->KeepUntilReplaced();
  tableclip::KeepClipboardAfterExit();
  return result;
}
