#include "app/form1.h"
#include "platform/ui/application.h"
#include "platform/ui/clipboard_keeper.h"

int main(int argc, char** argv) {
  tableclip::TApplication app(argc, argv);
  TForm1 Form1;
  Form1.show();
  const int result = app.exec();
  tableclip::KeepClipboardAfterExit();
  return result;
}
