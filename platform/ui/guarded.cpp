#include "platform/ui/guarded.h"

#include <QCoreApplication>
#include <cstdio>

#include "platform/ui/application.h"
#include "platform/ui/error_box_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

void WriteToStderr(std::exception_ptr error) noexcept {
  try {
    std::fprintf(stderr, "%s\n", Utf16ToUtf8(ErrorBoxText(error)).c_str());
  } catch (...) {
    std::fputs("tableclip: a failure could not be shown\n", stderr);
  }
}

}  // namespace

void ReportFailure(std::exception_ptr error) noexcept {
  auto* application = dynamic_cast<TApplication*>(QCoreApplication::instance());
  if (application == nullptr) {
    WriteToStderr(error);
    return;
  }
  try {
    application->HandleException(error);
  } catch (...) {
    // The box could not be shown (out of memory, most likely): the message still goes out.
    WriteToStderr(error);
  }
}

}  // namespace tableclip
