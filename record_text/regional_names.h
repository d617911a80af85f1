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
// The short date, long time and decimal separator are the user's own (the regional
// settings' formats, which the user may have changed), their format pictures read as the
// ICU patterns below; the names in them (months, weekdays, AM/PM) are ICU's for the
// locale. Where the system gives no format, ICU's for the locale stands in, as on Linux.

#include <string>
#include <string_view>

namespace tableclip {

// The ICU locale id of a Windows locale name (a BCP 47 tag, perhaps with a sort order
// after '_': "de-DE_phoneb" -> "de_DE"); "" (the invariant locale) stays "", ICU's root.
std::string LocaleOfWindowsName(std::u16string_view windows_name);

// The ICU pattern of a Windows format picture: d dd (day), ddd dddd (weekday name), M MM
// (month), MMM MMMM (its name), y yy (the year, widened to the full year as for ICU's
// patterns), yyyy (four digits), g gg (era), h hh H HH m mm s ss, t tt (AM/PM, written
// whole), 'quoted text' ('' a quote); every other character as it is, with U+202F and
// U+00A0 as a space. "dd.MM.yy" -> "dd.MM.y", "h:mm:ss tt" -> "h:mm:ss a",
// "yyyy'年'M'月'd'日'" -> "yyyy'年'M'月'd'日'".
std::u16string IcuPatternOfPicture(std::u16string_view picture);

// ICU's name for ANSI code page `code_page`: "UTF-8" for 65001, else "windows-<n>"
// ("windows-932", "windows-1252").
std::string CodesetOfCodePage(unsigned code_page);

}  // namespace tableclip
