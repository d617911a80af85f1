#pragma once

// The regional settings that field texts depend on: the decimal separator, the short
// date and long time formats, and the system code page.
//
// From the environment: dates and times from LC_ALL, else LC_TIME, else LANG; the
// decimal separator from LC_ALL, else LC_NUMERIC, else LANG; the code page from the
// codeset of LC_ALL, else LC_CTYPE, else LANG ("ja_JP.eucJP" -> EUC-JP). Unset, "C" and
// "POSIX" mean the root locale ("2026-12-21", "07:05:09", ".") and UTF-8.
// On Windows the user's locale, the ANSI code page and the user's own formats stand for
// them (regional_names.h).
// Short date: the locale's short date pattern with a two-digit year widened to the full
// year (ja_JP 2026/12/21, en_US 12/21/2026, de_DE 21.12.2026). Long time: the locale's
// medium time pattern (ja_JP 7:05:09, en_US 7:05:09 AM). U+202F and U+00A0 in a pattern
// are written as an ordinary space.

#include <memory>
#include <string>
#include <string_view>

namespace tableclip {

struct RegionalSettings;

class TextSettings {
 public:
  // The settings of this process's environment, read once.
  static const TextSettings& Current();
  // The settings of the environment as it is now, read afresh. Throws as ForLocales.
  static std::unique_ptr<TextSettings> FromEnvironment();

  // Settings for explicit locale names as the environment writes them ("ja_JP.UTF-8",
  // "de_DE", "C", "" for unset). `code_page_locale` names the locale whose codeset is the
  // system code page. A locale ICU has no data for ("xx_YY") is read as the root locale,
  // and a codeset ICU does not know as UTF-8. Throws std::runtime_error when ICU fails to
  // load the data of a locale it knows.
  static std::unique_ptr<TextSettings> ForLocales(std::string_view time_locale,
                                                  std::string_view numeric_locale,
                                                  std::string_view code_page_locale);

  // Settings for Windows' regional settings (platform/os/regional_facts.h): the user's
  // locale and ANSI code page as regional_names.h reads them, and the user's own short
  // date, long time and decimal separator where given. Throws as ForLocales.
  static std::unique_ptr<TextSettings> ForRegionalSettings(const RegionalSettings& settings);

  virtual ~TextSettings() = default;

  // The decimal separator, one character in UTF-8.
  virtual std::string_view DecimalSeparator() const = 0;
  // Name of the system code page as ICU knows it ("UTF-8", "EUC-JP").
  virtual std::string CodePageName() const = 0;

  // Date fields given as calendar values; hour 0-23. The text is appended in UTF-8.
  virtual void AppendShortDate(int year, int month, int day, std::string& out) const = 0;
  virtual void AppendLongTime(int hour, int minute, int second, std::string& out) const = 0;

  // 8-bit text widened through the system code page, appended in UTF-8.
  virtual void AppendWidened(std::string_view bytes, std::string& out) const = 0;
  // UTF-8 table text converted to the system code page, then widened through it: the
  // characters the code page lacks come out as '?'.
  virtual void AppendTransliterated(std::string_view utf8, std::string& out) const = 0;

  // True when the system code page is UTF-8, so that both of the above merely replace
  // what is not well-formed UTF-8: callers may then skip them for AppendValidUtf8.
  bool CodePageIsUtf8() const { return code_page_is_utf8_; }

 protected:
  bool code_page_is_utf8_ = false;
};

}  // namespace tableclip
