#pragma once

// The user's regional settings on Windows (platform/os/regional_facts.h) as the locale
// names that TextSettings reads elsewhere from the environment:
//
//   user's locale (GetUserDefaultLocaleName)  "ja-JP"  -> "ja_JP"  (dates, times, the
//                                                                    decimal separator)
//   ANSI code page (GetACP)                    932      -> "windows-932" (ICU's Shift_JIS
//                                                                    as Windows has it)
// So a Japanese system reads as LANG=ja_JP.windows-932 does on Linux.
//
// The short date (full year), long time and decimal separator then follow ICU's data for
// that locale, as on Linux; a user's own overrides of single formats in the regional
// settings are not read.

#include <string>
#include <string_view>

namespace tableclip {

// The ICU locale id of a Windows locale name (a BCP 47 tag, perhaps with a sort order
// after '_': "de-DE_phoneb" -> "de_DE"); "" (the invariant locale) stays "", ICU's root.
std::string LocaleOfWindowsName(std::u16string_view windows_name);

// ICU's name for ANSI code page `code_page`: "UTF-8" for 65001, else "windows-<n>"
// ("windows-932", "windows-1252").
std::string CodesetOfCodePage(unsigned code_page);

}  // namespace tableclip
