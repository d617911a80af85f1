// TextSettings::FromEnvironment() on Windows: the user's locale and the ANSI code page
// (regional_names.h) in place of the locale variables.

#include <windows.h>

#include "platform/windows/regional_names.h"
#include "record_text/text_settings.h"

namespace tableclip {

std::unique_ptr<TextSettings> TextSettings::FromEnvironment() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  const std::u16string_view windows_name(reinterpret_cast<const char16_t*>(name),
                                         length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  const std::string locale = LocaleOfWindowsName(windows_name);
  // ForLocales reads the codeset after the '.' of a locale that is neither C nor POSIX;
  // "und" (undetermined) is only there to carry it.
  return ForLocales(locale, locale, "und." + CodesetOfCodePage(GetACP()));
}

}  // namespace tableclip
