/*
 * Compares the text DateTimePattern writes with what ICU writes for the same pattern, locale and
 * time. IcuText supplies the reference and Text the result under test, both in UTF-8. Two tests
 * compare output, one on chosen edge cases and one on random values. The last test checks which
 * patterns are handed to ICU, which equal output alone could not reveal.
 */
#include "record_text/date_time_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "record_text/utf.h"
#include "tests/support/icu_date_reference.h"

namespace tableclip {
namespace {

// What ICU itself writes for `pattern`, on the proleptic Gregorian calendar in UTC, in
// UTF-8 by ICU's own conversion.
std::string IcuText(const std::u16string& pattern, const char* locale, const CivilTime& t) {
  UErrorCode status;
  const icu::UnicodeString text = testing::IcuDateText(pattern, locale, t, status);
  // EXPECT is used because a fatal assertion cannot be used in a function that returns a value.
  // After a failure the text is still converted and returned.
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

std::string Text(const std::u16string& pattern, const char* locale, const CivilTime& t) {
  DateTimePattern compiled(pattern, locale);
  std::string out;
  compiled.Append(t, out);
  return out;
}

TEST(DateTimePatternTest, WritesWhatIcuWrites) {
  const std::u16string patterns[] = {
      u"y/MM/dd",
      u"M/d/y",
      u"dd.MM.yy",
      u"yyyy-MM-dd'T'HH:mm:ss.SSS",
      u"h:mm:ss a",
      u"K:mm k:mm H",
      u"EEEE d MMMM y G",
      u"EEE EEEEE EEEEEE",
      u"MMM MMMMM LLL LLLL",
      u"GGGG GGGGG",
      u"'o''clock' hh 'h' ''",
      u"yyyyy MMMMMM",
      u"y年M月d日 '\U0001F600' H時",
      u"HHHHHHHHHHHH yyyyyyyyyyyy SSSSSSSSSSSSSSSS",  // padding stops at ten digits
  };
  const char* locales[] = {"",      "ja_JP", "en_US", "de_DE", "fr_FR", "ko_KR",
                           "ru_RU", "ar_EG", "hi_IN", "zh_TW", "th_TH", "fa_IR"};
  // The hours 0, 12, 13 and 23 separate the letters h, K, k and H: midnight is 12, 0, 24 and 0 in
  // turn. October 10, 1582 lies in the gap of the historical switch to the Gregorian calendar, so
  // it exists only because the calendar is proleptic. Years 1 and 9999 try the padding and cutting
  // of years.
  const CivilTime times[] = {
      {2026, 12, 21, 7, 5, 9},    {2000, 2, 29, 0, 0, 0},   {1, 1, 1, 12, 0, 0},
      {1582, 10, 10, 23, 59, 59}, {9999, 12, 31, 13, 1, 2}, {1970, 7, 4, 11, 59, 0},
  };
  for (const char* locale : locales) {
    for (const auto& pattern : patterns) {
      for (const auto& t : times) {
        SCOPED_TRACE(std::string(locale) + " " + Utf16ToUtf8(pattern) + " " +
                     std::to_string(t.year) + "-" + std::to_string(t.month) + "-" +
                     std::to_string(t.day) + " " + std::to_string(t.hour));
        EXPECT_EQ(Text(pattern, locale, t), IcuText(pattern, locale, t));
      }
    }
  }
}

// The compiled writer against ICU on random dates and times of the whole range, for the
// patterns the field texts use.
TEST(DateTimePatternTest, RandomDatesAndTimesAreWhatIcuWrites) {
  const struct {
    const char* locale;
    std::u16string pattern;
  } formats[] = {{"", u"y-MM-dd"},      {"", u"HH:mm:ss"},   {"ja_JP", u"y/MM/dd"},
                 {"ja_JP", u"H:mm:ss"}, {"en_US", u"M/d/y"}, {"en_US", u"h:mm:ss a"},
                 {"de_DE", u"dd.MM.y"}, {"ar_EG", u"d/M/y"}, {"fa_IR", u"y/M/d H:mm"}};
  std::mt19937 random(20261221);
  // Days stop at 28 so that every drawn month and year makes a valid date without a leap year
  // check.
  std::uniform_int_distribution<int> year(1, 9999), month(1, 12), day(1, 28), hour(0, 23),
      minute(0, 59);
  for (const auto& f : formats) {
    // Compiled once and then used for 300 values, so anything one Append left behind in the
    // pattern would show in the next text.
    const DateTimePattern compiled(f.pattern, f.locale);
    for (int i = 0; i < 300; ++i) {
      // The minute distribution also draws the seconds, as both run from 0 to 59.
      const CivilTime t{year(random), month(random),  day(random),
                        hour(random), minute(random), minute(random)};
      std::string out;
      compiled.Append(t, out);
      // Stops at the first mismatch, since one wrong rule could otherwise report hundreds of
      // failures.
      ASSERT_EQ(out, IcuText(f.pattern, f.locale, t))
          << f.locale << " " << Utf16ToUtf8(f.pattern) << " " << t.year << "-" << t.month << "-"
          << t.day << " " << t.hour << ":" << t.minute << ":" << t.second;
    }
  }
}

// A locale alone can force the use of ICU: d/M/y is compiled for ar_EG but not for th_TH.
// Supporting one more letter or calendar in the compiled writer means changing the flag here,
// while the comparisons above must still hold.
TEST(DateTimePatternTest, CompilesCommonPatternsAndLeavesTheRestToIcu) {
  const struct {
    const char* name;
    std::u16string pattern;
    const char* locale;
    bool uses_icu;
  } cases[] = {
      {"Japanese date", u"y/MM/dd", "ja_JP", false},
      {"English time", u"h:mm:ss a", "en_US", false},
      {"Arabic digits", u"d/M/y", "ar_EG", false},
      {"day period letter", u"Bh:mm:ss", "zh_TW", true},
      {"Buddhist calendar", u"d/M/y", "th_TH", true},
      {"wide AM/PM", u"h aaaa", "en_US", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DateTimePattern(c.pattern, c.locale).UsesIcu(), c.uses_icu);
  }
}

}  // namespace
}  // namespace tableclip
