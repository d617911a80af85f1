#pragma once

// TABLECLIP_SKIP_UNLESS_C_SETTINGS(): for a test whose expected texts are those of the
// root locale and a UTF-8 system code page, which the suite sets with LC_ALL=C.UTF-8 on
// Linux. Windows reads the user's regional settings instead (wine's default user:
// en-US, code page windows-1252), which no variable changes; there the test is skipped
// unless those settings give the same texts. Elsewhere it does nothing.

#include <gtest/gtest.h>

#include <string>

#include "record_text/text_settings.h"

namespace tableclip::testing {

// Whether the process's text settings write what the root locale and UTF-8 write.
inline bool SettingsAreC() {
  const TextSettings& current = TextSettings::Current();
  const auto c = TextSettings::ForLocales("C", "C", "C");
  std::string got, want;
  current.AppendShortDate(2026, 12, 21, got);
  current.AppendLongTime(14, 5, 9, got);
  c->AppendShortDate(2026, 12, 21, want);
  c->AppendLongTime(14, 5, 9, want);
  return got == want && current.DecimalSeparator() == c->DecimalSeparator() &&
         current.CodePageIsUtf8();
}

}  // namespace tableclip::testing

#ifdef _WIN32
#define TABLECLIP_SKIP_UNLESS_C_SETTINGS()                                                   \
  if (!::tableclip::testing::SettingsAreC())                                                 \
  GTEST_SKIP() << "expects the root locale's formats and a UTF-8 code page; this Windows's " \
                  "regional settings are "                                                   \
               << ::tableclip::TextSettings::Current().CodePageName()
#else
#define TABLECLIP_SKIP_UNLESS_C_SETTINGS() static_cast<void>(0)
#endif
