#pragma once

// The user's regional settings as the system keeps them, unread: the locale variables of
// the environment (POSIX), or the user's locale name, the ANSI code page and the user's
// formats (Windows).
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
// the invariant locale), the ANSI code page (GetACP, 932), and the user's own formats as
// the regional settings hold them (the locale's unless the user changed them): the short
// date and long time as Windows' format pictures ("yyyy/MM/dd", "H:mm:ss") and the
// decimal separator (","), each "" when the system gives none.
struct RegionalSettings {
  std::u16string locale_name;
  unsigned code_page = 0;
  std::u16string short_date;
  std::u16string long_time;
  std::u16string decimal_separator;
};

using RegionalFacts = std::variant<LocaleVariables, RegionalSettings>;

// What this system has, read now.
RegionalFacts ReadRegionalFacts();

}  // namespace tableclip
