/*
 * Collects the user's locale name, ANSI code page, date and time patterns and decimal separator
 * from Windows. Each text that Windows fails to give stays empty instead of raising an error.
 */
#include <windows.h>

#include "platform/os/regional_facts.h"

namespace tableclip {
namespace {

// The user's value of `type`, their own changes included; "" when Windows gives none.
std::u16string UserLocaleInfo(LCTYPE type) {
  wchar_t value[128] = {};
  const int length = GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, type, value, 128);
  // The returned length counts the terminating null, so one is taken off: "yyyy/MM/dd" comes back
  // as 11 and 10 characters are kept. A failure returns 0, which must not become -1.
  return std::u16string(reinterpret_cast<const char16_t*>(value),
                        length > 0 ? static_cast<std::size_t>(length - 1) : 0);
}

}  // namespace

RegionalFacts ReadRegionalFacts() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  RegionalSettings settings;
  settings.locale_name.assign(reinterpret_cast<const char16_t*>(name),
                              length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  settings.code_page = GetACP();
  settings.short_date = UserLocaleInfo(LOCALE_SSHORTDATE);
  settings.long_time = UserLocaleInfo(LOCALE_STIMEFORMAT);
  settings.decimal_separator = UserLocaleInfo(LOCALE_SDECIMAL);
  return settings;
}

}  // namespace tableclip
