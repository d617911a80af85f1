/*
 * Turns a chain of nested exceptions into one message by recursing to the deepest cause and
 * falling back outward where a level has no text, and separately derives a title from a path.
 */
#include "platform/ui/error_box_text.h"

#include <new>

#include "platform/base/errors.h"
#include "platform/os/file_names.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::u16string OwnMessage(const std::exception& error) {
  if (auto* own = dynamic_cast<const Exception*>(&error)) return own->Message();
  // Its what() is the library's English, of no use to a user.
  if (dynamic_cast<const std::bad_alloc*>(&error)) return u"メモリが足りません";
  return Utf8ToUtf16(error.what());
}

// `error` must not be null: rethrowing a null pointer is undefined.
std::u16string InnermostMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& outer) {
    try {
      // Returns normally when nothing is nested, so `outer` itself is then the innermost.
      std::rethrow_if_nested(outer);
    } catch (...) {
      std::u16string inner = InnermostMessage(std::current_exception());
      // A nested object outside std::exception yields empty text, so the level around it speaks
      // instead.
      if (!inner.empty()) return inner;
    }
    return OwnMessage(outer);
  } catch (...) {
    return {};
  }
}

}  // namespace

std::u16string ApplicationTitle(std::u16string_view executable_path) {
  const auto slash = executable_path.find_last_of(DirectoryEnds());  // C:tableclip.exe too
  std::u16string title(slash == std::u16string_view::npos ? executable_path
                                                          : executable_path.substr(slash + 1));
  // With the directory already gone, "/opt/app.d/tableclip" keeps "tableclip"; without a full
  // stop, npos keeps the whole name.
  title = title.substr(0, title.find(u'.'));
  for (std::size_t i = 0; i < title.size(); ++i) {
    char16_t& c = title[i];
    if (i == 0 && c >= u'a' && c <= u'z') c = c - u'a' + u'A';
    if (i > 0 && c >= u'A' && c <= u'Z') c = c - u'A' + u'a';
  }
  return title;
}

std::u16string ErrorBoxText(std::exception_ptr error) {
  std::u16string text = InnermostMessage(error);
  // back() needs the emptiness check first.
  if (!text.empty() && text.back() > u'.') text += u'.';
  return text;
}

}  // namespace tableclip
