#include <gtest/gtest.h>

#include "platform/ui/application.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  testing::InitGoogleTest(&argc, argv);
  // The error box's caption is derived from the name the program is started under; the
  // tests start the application object as the program does.
  char name[] = "/opt/tableclip/tableclip";
  char* app_argv[] = {name, nullptr};
  int app_argc = 1;
  tableclip::TApplication app(app_argc, app_argv);
  return RUN_ALL_TESTS();
}
