#include "record_text/regional_names.h"

#include <unicode/uloc.h>

#include "record_text/utf.h"

namespace tableclip {

std::string LocaleOfWindowsName(std::u16string_view windows_name) {
  const std::string tag = Utf16ToUtf8(windows_name.substr(0, windows_name.find(u'_')));
  if (tag.empty()) return {};
  char id[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_forLanguageTag(tag.c_str(), id, sizeof id, nullptr, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return {};
  return std::string(id, static_cast<std::size_t>(length));
}

std::string CodesetOfCodePage(unsigned code_page) {
  if (code_page == 65001) return "UTF-8";
  return "windows-" + std::to_string(code_page);
}

}  // namespace tableclip
