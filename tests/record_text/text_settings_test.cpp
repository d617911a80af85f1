/*
 * Checks how dates, times, decimal separators and code pages follow from regional settings or
 * locale names. Tables of inputs and expected texts go through the settings built by
 * ForRegionalSettings or ForLocales, and FormatsOf collects the formatted results for comparison.
 * Other tests read the code page's name, convert bytes both ways through it, and set environment
 * variables to see what Current picks. Expected texts are UTF-8 throughout, whichever code page is
 * in play.
 */
#include "record_text/text_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/os/regional_facts.h"
#include "record_text/regional_names.h"
#include "record_text/utf.h"
#include "tests/support/environment.h"

namespace tableclip {
namespace {

// What one settings object makes of the sample date and times, also used as the expected columns
// of the tables. Morning and evening are separate so that a 12-hour clock and its day-half marker
// show.
struct Formats {
  std::string date;
  std::string morning;
  std::string evening;
  std::string separator;
};

// The sample values tell formats apart: day 21 cannot pass for a month, 7 and 19 are the same hour
// on a 12-hour clock, and minute 5 and second 9 show whether a zero is padded in.
Formats FormatsOf(const TextSettings& settings) {
  Formats f;
  settings.AppendShortDate(2026, 12, 21, f.date);
  settings.AppendLongTime(7, 5, 9, f.morning);
  settings.AppendLongTime(19, 5, 9, f.evening);
  f.separator = settings.DecimalSeparator();
  return f;
}

// Rows cover what a picture can do beyond plain fields: "yy" and "y" still give 2026, a single "t"
// gives the whole "AM", quoted text is literal with '' as one quote, U+202F becomes a space, and
// letters that are no date field, as in "Tx", stay. An empty separator gives ".", and empty
// pictures give the locale's own formats.
TEST(TextSettingsTest, WindowsFormatPicturesAsTheUserSetThem) {
  const struct {
    const char16_t* locale;
    const char16_t* date;
    const char16_t* time;
    const char16_t* separator;
    Formats expected;
  } cases[] = {
      {u"en-US", u"yyyy-MM-dd", u"HH:mm:ss", u",", {"2026-12-21", "07:05:09", "19:05:09", ","}},
      {u"en-US", u"M/d/yyyy", u"h:mm:ss tt", u".", {"12/21/2026", "7:05:09 AM", "7:05:09 PM", "."}},
      {u"en-US", u"d.M.yy", u"H.m.s", u"", {"21.12.2026", "7.5.9", "19.5.9", "."}},
      {u"en-US", u"y", u"hh t", u"", {"2026", "07 AM", "07 PM", "."}},
      {u"en-US",
       u"ddd, MMM dd yyyy",
       u"HH 'h' mm 'min'",
       u"",
       {"Mon, Dec 21 2026", "07 h 05 min", "19 h 05 min", "."}},
      {u"en-US",
       u"dddd d MMMM",
       u"'It''s' H",
       u"",
       {"Monday 21 December", "It's 7", "It's 19", "."}},
      {u"en-US", u"yyyy-MM-dd Tx", u"HH\u202Fmm", u"", {"2026-12-21 Tx", "07 05", "19 05", "."}},
      {u"de-DE", u"dd.MM.yyyy", u"HH:mm:ss", u",", {"21.12.2026", "07:05:09", "19:05:09", ","}},
      {u"ja-JP",
       u"yyyy'年'M'月'd'日'",
       u"tt h:mm:ss",
       u".",
       {"2026年12月21日", "午前 7:05:09", "午後 7:05:09", "."}},
      {u"ja-JP", u"gg y/M/d", u"H:mm:ss", u".", {"西暦 2026/12/21", "7:05:09", "19:05:09", "."}},
      {u"ja-JP", u"", u"", u"", {"2026/12/21", "7:05:09", "19:05:09", "."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf16ToUtf8(c.date) + " | " + Utf16ToUtf8(c.time));
    // Code page 1252 serves the Japanese rows too: it has no 午前, yet the marker must come out
    // whole.
    const RegionalSettings regional{.locale_name = c.locale,
                                    .code_page = 1252,
                                    .short_date = c.date,
                                    .long_time = c.time,
                                    .decimal_separator = c.separator};
    // The result holds its own strings, so the settings object is not needed after this statement.
    const Formats got = FormatsOf(*TextSettings::ForRegionalSettings(regional));
    EXPECT_EQ(got.date, c.expected.date);
    EXPECT_EQ(got.morning, c.expected.morning);
    EXPECT_EQ(got.evening, c.expected.evening);
    EXPECT_EQ(got.separator, c.expected.separator);
  }
}

// Names without a usable locale, whether empty, C, POSIX or unknown to ICU, give the ISO date, a
// 24-hour time and a point. A codeset or modifier after the name leaves the formats alone.
TEST(TextSettingsTest, LocaleFormats) {
  const struct {
    const char* name;
    const char* locale;
    Formats expected;
  } cases[] = {
      {"unset", "", {"2026-12-21", "07:05:09", "19:05:09", "."}},
      {"C", "C", {"2026-12-21", "07:05:09", "19:05:09", "."}},
      {"POSIX", "POSIX", {"2026-12-21", "07:05:09", "19:05:09", "."}},
      {"C with a codeset", "C.UTF-8", {"2026-12-21", "07:05:09", "19:05:09", "."}},
      {"unknown to ICU", "xx_YY.UTF-8", {"2026-12-21", "07:05:09", "19:05:09", "."}},
      {"Japanese", "ja_JP.UTF-8", {"2026/12/21", "7:05:09", "19:05:09", "."}},
      {"Japanese EUC", "ja_JP.eucJP", {"2026/12/21", "7:05:09", "19:05:09", "."}},
      {"English, two-digit year widened, U+202F made a space",
       "en_US.UTF-8",
       {"12/21/2026", "7:05:09 AM", "7:05:09 PM", "."}},
      {"German", "de_DE.UTF-8", {"21.12.2026", "07:05:09", "19:05:09", ","}},
      {"German with a modifier", "de_DE@euro", {"21.12.2026", "07:05:09", "19:05:09", ","}},
      {"Bulgarian, U+202F before a quoted literal",
       "bg_BG.UTF-8",
       {"21.12.2026 г.", "7:05:09 ч.", "19:05:09 ч.", ","}},
      {"Finnish", "fi_FI.UTF-8", {"21.12.2026", "7.05.09", "19.05.09", ","}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Formats f = FormatsOf(*TextSettings::ForLocales(c.locale, c.locale, c.locale));
    EXPECT_EQ(f.date, c.expected.date);
    EXPECT_EQ(f.morning, c.expected.morning);
    EXPECT_EQ(f.evening, c.expected.evening);
    EXPECT_EQ(f.separator, c.expected.separator);
  }
}

// Arguments are the locales for dates and times, for numbers, and for the code page, in that
// order. Swapping the first two would give 21.12.2026 and a point.
TEST(TextSettingsTest, EachSettingFollowsItsOwnLocale) {
  const auto settings = TextSettings::ForLocales("ja_JP.UTF-8", "de_DE.UTF-8", "ja_JP.eucJP");
  const Formats f = FormatsOf(*settings);
  EXPECT_EQ(f.date, "2026/12/21");
  EXPECT_EQ(f.separator, ",");
  EXPECT_EQ(settings->CodePageName(), "EUC-JP");
}

// The codeset is what lies between the point and any "@", and its spellings lead to one name:
// eucJP and EUC-JP both give EUC-JP. A missing or unknown codeset falls back to UTF-8.
TEST(TextSettingsTest, CodePageFromTheCodeset) {
  const struct {
    const char* locale;
    const char* expected;
  } cases[] = {
      {"ja_JP.eucJP", "EUC-JP"},
      {"ja_JP.EUC-JP", "EUC-JP"},
      {"ja_JP.SJIS", "Shift_JIS"},
      {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
      {"ja_JP.UTF-8", "UTF-8"},
      {"en_US.utf8", "UTF-8"},
      {"de_DE", "UTF-8"},
      {"C", "UTF-8"},
      {"POSIX", "UTF-8"},
      {"", "UTF-8"},
      {"en_US.NO-SUCH-CODESET", "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.locale);
    EXPECT_EQ(TextSettings::ForLocales("", "", c.locale)->CodePageName(), c.expected);
  }
}

TEST(TextSettingsTest, WidensAndTransliteratesThroughTheCodePage) {
  const auto euc = TextSettings::ForLocales("", "", "ja_JP.eucJP");
  const auto sjis = TextSettings::ForLocales("", "", "ja_JP.SJIS");
  const auto latin = TextSettings::ForLocales("", "", "de_DE.ISO-8859-15");
  const auto utf8 = TextSettings::ForLocales("", "", "ja_JP.UTF-8");
  const struct {
    const char* name;
    // A reference, so the four settings above must outlive the table.
    const TextSettings& settings;
    std::string bytes;
    std::string widened;
    std::string transliterated;  // of `bytes` read as UTF-8
  } cases[] = {
      {"EUC-JP kanji", *euc, "\xC5\xEC\xB5\xFE", "東京", "???"},
      {"EUC-JP ASCII", *euc, "abc 1", "abc 1", "abc 1"},
      {"Hangul: neither EUC-JP bytes nor an EUC-JP character", *euc, "\xED\x95\x9C",
       "\uFFFD\u0095\u009C", "?"},
      {"Shift_JIS kanji", *sjis, "\x93\x8C\x8B\x9E", "東京", "????"},
      {"Shift_JIS keeps the backslash", *sjis, "C:\\", "C:\\", "C:\\"},
      {"Latin-9 euro; U+FFFD is a character Latin-9 lacks", *latin, "\xA4", "€", "?"},
      {"Latin-9 transliterates what it has", *latin, "\xE2\x82\xAC \xC3\xA9",
       "\u00E2\u0082\u00AC \u00C3\u00A9", "€ é"},
      {"Latin-9 lacks kanji", *latin, "\xE6\x9D\xB1", "\u00E6\u009D\u00B1", "?"},
      {"UTF-8", *utf8, "\xE6\x9D\xB1\xFF", "東\uFFFD", "東\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string widened, transliterated;
    c.settings.AppendWidened(c.bytes, widened);
    c.settings.AppendTransliterated(c.bytes, transliterated);
    EXPECT_EQ(widened, c.widened);
    EXPECT_EQ(transliterated, c.transliterated);
  }
}

// LC_ALL must win over the three variables set against it: LC_TIME would give 2026/12/21, LANG
// 12/21/2026, and LC_NUMERIC a point instead of the comma.
TEST(TextSettingsTest, CurrentReadsLcAllFirst) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows reads the regional settings, not the locale variables";
#endif
  setenv("LC_ALL", "de_DE.UTF-8", 1);
  setenv("LC_NUMERIC", "ja_JP.UTF-8", 1);
  setenv("LC_TIME", "ja_JP.UTF-8", 1);
  setenv("LANG", "en_US.UTF-8", 1);
  const TextSettings& current = TextSettings::Current();
  // Repeated calls must return the same object, not an equal copy.
  EXPECT_EQ(&current, &TextSettings::Current());
  const Formats f = FormatsOf(current);
  EXPECT_EQ(f.date, "21.12.2026");
  EXPECT_EQ(f.separator, ",");
}

}  // namespace
}  // namespace tableclip
