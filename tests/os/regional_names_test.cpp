#include "record_text/regional_names.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "record_text/text_settings.h"

namespace tableclip {
namespace {

TEST(RegionalNames, WindowsLocaleNamesAsIcuIds) {
  const struct {
    const char16_t* windows;
    const char* icu;
  } cases[] = {
      {u"ja-JP", "ja_JP"},
      {u"en-US", "en_US"},
      {u"de-DE", "de_DE"},
      {u"de-DE_phoneb", "de_DE"},
      {u"sr-Latn-RS", "sr_Latn_RS"},
      {u"zh-Hans-CN", "zh_Hans_CN"},
      {u"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.icu);
    EXPECT_EQ(LocaleOfWindowsName(c.windows), c.icu);
  }
}

TEST(RegionalNames, AnsiCodePagesAreIcuConverters) {
  const struct {
    unsigned code_page;
    const char* codeset;
  } cases[] = {
      {932, "windows-932"},   {936, "windows-936"},   {949, "windows-949"},
      {950, "windows-950"},   {874, "windows-874"},   {1250, "windows-1250"},
      {1251, "windows-1251"}, {1252, "windows-1252"}, {1253, "windows-1253"},
      {1254, "windows-1254"}, {1255, "windows-1255"}, {1256, "windows-1256"},
      {1257, "windows-1257"}, {1258, "windows-1258"}, {65001, "UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.codeset);
    EXPECT_EQ(CodesetOfCodePage(c.code_page), c.codeset);
    // ICU knows it: an unknown codeset would fall back to UTF-8.
    const auto settings = TextSettings::ForLocales("", "", std::string("und.") + c.codeset);
    EXPECT_EQ(settings->CodePageIsUtf8(), c.code_page == 65001);
  }
}

TEST(RegionalNames, JapaneseSettingsReadShiftJisAndJapaneseDates) {
  const auto settings =
      TextSettings::ForLocales(LocaleOfWindowsName(u"ja-JP"), LocaleOfWindowsName(u"ja-JP"),
                               "und." + CodesetOfCodePage(932));
  std::string text;
  settings->AppendShortDate(2026, 12, 21, text);
  text += ' ';
  settings->AppendLongTime(7, 5, 9, text);
  text += ' ';
  settings->AppendWidened("\x83\x65\x83\x58\x83\x67", text);  // テスト in Shift_JIS
  EXPECT_EQ(text, "2026/12/21 7:05:09 テスト");
}

TEST(RegionalNames, CurrentFollowsTheUsersLocaleAndTheAnsiCodePage) {
  wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH);
  ASSERT_GT(length, 0);
  const std::string locale =
      LocaleOfWindowsName(std::u16string_view(reinterpret_cast<const char16_t*>(name), length - 1));
  const auto expected =
      TextSettings::ForLocales(locale, locale, "und." + CodesetOfCodePage(GetACP()));
  const auto current = TextSettings::FromEnvironment();
  std::string got, want;
  current->AppendShortDate(2026, 12, 21, got);
  expected->AppendShortDate(2026, 12, 21, want);
  EXPECT_EQ(got, want);
  EXPECT_EQ(current->DecimalSeparator(), expected->DecimalSeparator());
  EXPECT_EQ(current->CodePageName(), expected->CodePageName());
}

}  // namespace
}  // namespace tableclip
