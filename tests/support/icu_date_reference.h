#pragma once

// What ICU's own formatter writes for a date-time pattern: the reference that the
// compiled patterns are held to, by the tests and the fuzz target alike.

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <memory>
#include <string>

#include "record_text/date_time_pattern.h"

namespace tableclip::testing {

// `pattern` in `locale` for `t`, on the proleptic Gregorian calendar in UTC. `status`
// says whether ICU managed.
inline icu::UnicodeString IcuDateText(const std::u16string& pattern, const char* locale,
                                      const CivilTime& t, UErrorCode& status) {
  status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString(pattern.data(), pattern.size()),
                               icu::Locale(locale), status);
  icu::GregorianCalendar gregorian(*icu::TimeZone::getGMT(), status);
  gregorian.setGregorianChange(-8.64e15, status);
  gregorian.clear();
  gregorian.set(t.year, t.month - 1, t.day, t.hour, t.minute, t.second);
  const UDate time = gregorian.getTime(status);
  std::unique_ptr<icu::Calendar> calendar(format.getCalendar()->clone());
  calendar->adoptTimeZone(icu::TimeZone::getGMT()->clone());
  if (auto* own = dynamic_cast<icu::GregorianCalendar*>(calendar.get())) {
    own->setGregorianChange(-8.64e15, status);
  }
  format.adoptCalendar(calendar.release());
  icu::UnicodeString text;
  format.format(time, text);
  return text;
}

}  // namespace tableclip::testing
