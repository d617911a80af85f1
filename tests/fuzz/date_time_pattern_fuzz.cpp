// The date-time pattern compiler on any pattern, locale and time: the compiled pattern
// writes exactly what ICU's own formatter writes for the same pattern (in UTF-8), on the
// proleptic Gregorian calendar in UTC.
//
// Input: byte 0 picks the locale, bytes 1-7 the time, the rest is the pattern in UTF-8.

#include <unicode/smpdtfmt.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "record_text/date_time_pattern.h"
#include "record_text/utf.h"
#include "tests/support/icu_date_reference.h"

namespace tableclip {
namespace {

using fuzz::Check;

constexpr const char* kLocales[] = {"",      "ja_JP", "en_US", "de_DE", "fr_FR", "ko_KR",
                                    "ru_RU", "ar_EG", "hi_IN", "zh_TW", "th_TH", "fa_IR",
                                    "he_IL", "bn_BD", "my_MM", "es_ES"};

std::u16string IcuText(const std::u16string& pattern, const char* locale, const CivilTime& t) {
  UErrorCode status;
  const icu::UnicodeString text = testing::IcuDateText(pattern, locale, t, status);
  Check(U_SUCCESS(status), "ICU formats the time", u_errorName(status));
  return std::u16string(text.getBuffer(), text.length());
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  if (size < 8) return 0;
  const char* locale = kLocales[data[0] % std::size(kLocales)];
  CivilTime t;
  t.year = 1 + (data[1] << 8 | data[2]) % 9999;
  t.month = 1 + data[3] % 12;
  t.day = 1 + data[4] % DaysInMonth(t.year, t.month);
  t.hour = data[5] % 24;
  t.minute = data[6] % 60;
  t.second = data[7] % 60;
  const std::u16string pattern =
      Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(data + 8), size - 8));
  // ICU would pad a run of thousands of letters as willingly; nothing is learnt from it.
  if (pattern.size() > 256) return 0;

  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat probe(icu::UnicodeString(pattern.data(), pattern.size()),
                              icu::Locale(locale), status);
  // A pattern ICU refuses is one no locale provides; the compiler only has to survive it.
  const bool icu_accepts = U_SUCCESS(status);

  DateTimePattern compiled(pattern, locale);
  std::string out;
  compiled.Append(t, out);
  if (!icu_accepts) return 0;
  const std::string expected = Utf16ToUtf8(IcuText(pattern, locale, t));
  Check(out == expected, "the compiled pattern writes what ICU writes",
        std::string("locale '") + locale + "' pattern '" + Utf16ToUtf8(pattern) + "' time " +
            std::to_string(t.year) + "-" + std::to_string(t.month) + "-" + std::to_string(t.day) +
            " " + std::to_string(t.hour) + ":" + std::to_string(t.minute) + ":" +
            std::to_string(t.second) + "\ncompiled: " + out + "\nICU:      " + expected);
  return 0;
}
