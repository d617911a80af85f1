#pragma once

// The user's regional settings as the system keeps them, unread: the locale variables of
// the environment (POSIX), or the user's locale name and the ANSI code page (Windows).
// What they mean for dates, times, the decimal separator and the code page is
// record_text's (text_settings.h).

#include <string>
#include <variant>

namespace tableclip {

// The locale variables, each "" when unset or empty.
struct LocaleVariables {
  std::string lc_all;
  std::string lc_time;
  std::string lc_numeric;
  std::string lc_ctype;
  std::string lang;
};

// The regional settings: the user's locale (GetUserDefaultLocaleName, "ja-JP", "" for
// the invariant locale) and the ANSI code page (GetACP, 932).
struct RegionalSettings {
  std::u16string locale_name;
  unsigned code_page = 0;
};

using RegionalFacts = std::variant<LocaleVariables, RegionalSettings>;

// What this system has, read now.
RegionalFacts ReadRegionalFacts();

}  // namespace tableclip
