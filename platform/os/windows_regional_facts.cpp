#include <windows.h>

#include "platform/os/regional_facts.h"

namespace tableclip {

RegionalFacts ReadRegionalFacts() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  RegionalSettings settings;
  settings.locale_name.assign(reinterpret_cast<const char16_t*>(name),
                              length > 0 ? static_cast<std::size_t>(length - 1) : 0);
  settings.code_page = GetACP();
  return settings;
}

}  // namespace tableclip
