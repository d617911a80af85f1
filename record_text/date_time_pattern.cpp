#include "record_text/date_time_pattern.h"

// Pattern syntax as ICU reads it: a run of one ASCII letter is a field whose width is the
// run's length; any other character is literal; text between single quotes is literal and
// '' stands for one quote, inside quotes or out. Numbers use the locale's digits, padded
// with its zero to the run's length (ten digits at most); "yy" is the year's last two
// digits. Month and weekday
// names, eras and AM/PM come from the locale's symbols of the Gregorian calendar:
//   MMM / MMMM / MMMMM    abbreviated / wide / narrow month (L: stand-alone forms)
//   E..EEE / EEEE / EEEEE / EEEEEE    abbreviated / wide / narrow / short weekday
//   G..GGG / GGGG / GGGGG             abbreviated / wide / narrow era
//   a..aaa                            AM or PM
// h is 1-12, K 0-11, k 1-24, H 0-23; S is the fraction of the second, always zeros here.

#include <unicode/calendar.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/numsys.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <utility>

#include "record_text/icu_status.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::int64_t DaysFromCivil(int year, int month, int day) {
  year -= month <= 2;
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int year_of_era = year - era * 400;
  const int day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return std::int64_t{era} * 146097 + day_of_era - 719468;
}

// ICU pads a number to the run's length but to ten digits at most: "HHHHHHHHHHHH" writes
// 0000000007.
constexpr int kMaxPadding = 10;

bool IsLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Reads the quoted text of `pattern` that starts with the quote at `i`, handing each
// literal piece to `add`; returns where the pattern goes on, past the closing quote.
// "''" outside quotes and inside them alike stands for one quote.
template <typename Add>
std::size_t ReadQuoted(std::u16string_view pattern, std::size_t i, Add& add) {
  if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
    add(u"'");
    return i + 2;
  }
  for (++i; i < pattern.size(); ++i) {
    if (pattern[i] != u'\'') {
      add(pattern.substr(i, 1));
    } else if (i + 1 < pattern.size() && pattern[i + 1] == u'\'') {
      add(u"'");
      ++i;
    } else {
      break;
    }
  }
  return i + 1;  // the closing quote
}

std::string ToUtf8(const icu::UnicodeString& s) {
  std::string utf8;
  AppendUtf16AsUtf8(std::u16string_view(s.getBuffer(), static_cast<std::size_t>(s.length())), utf8);
  return utf8;
}

// How many names a run of `count` letters `letter` picks from: 12 months for MMM to MMMMM
// (L alike), 7 weekdays for E, 2 eras for G, AM and PM for a; 0 for a field written as a
// number or for literal text (letter 0).
int NameCount(char16_t letter, int count) {
  switch (letter) {
    case u'M':
    case u'L':
      return count >= 3 && count <= 5 ? 12 : 0;
    case u'E':
      return 7;
    case u'G':
    case u'a':
      return 2;
    default:
      return 0;
  }
}

bool IsNameField(char16_t letter, int count) { return NameCount(letter, count) != 0; }

// True when the compiled fields write a run of `count` letters `letter`; any other run
// sends the whole pattern to the ICU formatter.
bool IsCompiledField(char16_t letter, int count) {
  switch (letter) {
    case u'E':
      return count <= 6;
    case u'G':
      return count <= 5;
    case u'a':
      return count <= 3;
    case u'M':
    case u'L':
    case u'y':
    case u'd':
    case u'H':
    case u'h':
    case u'k':
    case u'K':
    case u'm':
    case u's':
    case u'S':
      return true;
    default:
      return false;
  }
}

// The NameCount(letter, count) names of a name field in UTF-8, in the order the field
// indexes them (January first, Sunday first, BC before AD, AM before PM); empty texts
// where the locale has fewer.
std::vector<std::string> FieldNames(const icu::DateFormatSymbols& symbols, char16_t letter,
                                    int count) {
  using Symbols = icu::DateFormatSymbols;
  int32_t available = 0;
  const icu::UnicodeString* names = nullptr;
  int from = 0;
  switch (letter) {
    case u'M':
    case u'L': {
      const auto context = letter == u'M' ? Symbols::FORMAT : Symbols::STANDALONE;
      const auto width = count == 3   ? Symbols::ABBREVIATED
                         : count == 4 ? Symbols::WIDE
                                      : Symbols::NARROW;
      names = symbols.getMonths(available, context, width);
      break;
    }
    case u'E': {
      const auto width = count == 4   ? Symbols::WIDE
                         : count == 5 ? Symbols::NARROW
                         : count == 6 ? Symbols::SHORT
                                      : Symbols::ABBREVIATED;
      names = symbols.getWeekdays(available, Symbols::FORMAT, width);
      from = 1;  // ICU's weekdays start at index 1
      break;
    }
    case u'G':
      names = count == 4   ? symbols.getEraNames(available)
              : count == 5 ? symbols.getNarrowEras(available)
                           : symbols.getEras(available);
      break;
    default:
      names = symbols.getAmPmStrings(available);
      break;
  }
  std::vector<std::string> texts;
  const int total = NameCount(letter, count);
  for (int i = from; i < from + total; ++i) {
    texts.push_back(i < available ? ToUtf8(names[i]) : std::string());
  }
  return texts;
}

// True when `locale` counts dates by the Gregorian calendar, the only one compiled.
bool IsGregorian(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(locale, status));
  CheckIcuStatus(status, "calendar");
  return std::strcmp(calendar->getType(), "gregorian") == 0;
}

// The locale's ten digits in UTF-8, '0' first, when they are decimal digits of the BMP
// all of one length; nothing when numbers need the ICU formatter.
std::optional<std::array<std::string, 10>> PlainDigits(const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::NumberingSystem> numbers(
      icu::NumberingSystem::createInstance(locale, status));
  CheckIcuStatus(status, "numbering system");
  const icu::UnicodeString& zero_to_nine = numbers->getDescription();
  if (numbers->isAlgorithmic() || numbers->getRadix() != 10 || zero_to_nine.length() != 10) {
    return std::nullopt;
  }
  std::array<std::string, 10> digit;
  for (int i = 0; i < 10; ++i) {
    const char16_t unit = zero_to_nine[i];
    AppendUtf16AsUtf8(std::u16string_view(&unit, 1), digit[i]);
    if (digit[i].size() != digit[0].size() || digit[i].size() > 3) return std::nullopt;
  }
  return digit;
}

}  // namespace

struct DateTimePattern::Fallback {
  // An ICU formatter for `pattern` in `locale`, writing proleptic Gregorian dates in GMT.
  Fallback(std::u16string_view pattern, const icu::Locale& locale);

  // An ICU formatter is not to be used by two threads at once: they take turns.
  std::mutex mutex;
  std::unique_ptr<icu::SimpleDateFormat> format;
};

DateTimePattern::Fallback::Fallback(std::u16string_view pattern, const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::UnicodeString icu_pattern(false, pattern.data(), static_cast<int32_t>(pattern.size()));
  format = std::make_unique<icu::SimpleDateFormat>(icu_pattern, locale, status);
  CheckIcuStatus(status, "date format");
  std::unique_ptr<icu::Calendar> own(format->getCalendar()->clone());
  own->adoptTimeZone(icu::TimeZone::getGMT()->clone());
  if (auto* gregorian = dynamic_cast<icu::GregorianCalendar*>(own.get())) {
    // Proleptic Gregorian, as the stored dates are.
    gregorian->setGregorianChange(-8.64e15, status);
    CheckIcuStatus(status, "calendar");
  }
  format->adoptCalendar(own.release());
}

DateTimePattern::DateTimePattern(std::u16string_view pattern, const char* locale_id) {
  const icu::Locale locale(locale_id);
  UErrorCode status = U_ZERO_ERROR;
  const icu::DateFormatSymbols symbols(locale, status);
  CheckIcuStatus(status, "date symbols");
  const bool gregorian = IsGregorian(locale);
  const std::optional<std::array<std::string, 10>> digits = PlainDigits(locale);

  if (gregorian && digits.has_value() && ReadFields(pattern)) {
    UseDigits(*digits);
    for (Field& field : fields_) {
      if (!IsNameField(field.letter, field.count)) continue;
      field.first = names_.size();
      for (std::string& name : FieldNames(symbols, field.letter, field.count)) {
        names_.push_back(std::move(name));
      }
    }
    max_bytes_ = MaxBytes();
    return;
  }
  fields_.clear();
  text_.clear();
  fallback_ = std::make_unique<Fallback>(pattern, locale);
}

bool DateTimePattern::ReadFields(std::u16string_view pattern) {
  // Literal text is gathered in UTF-16 and turned into UTF-8 once it ends, so that a
  // surrogate pair split over two pieces stays one character.
  std::u16string literal16;
  auto end_literal = [&] {
    if (literal16.empty()) return;
    const std::size_t first = text_.size();
    AppendUtf16AsUtf8(literal16, text_);
    fields_.push_back({0, static_cast<int>(text_.size() - first), first});
    literal16.clear();
  };
  auto add_literal = [&](std::u16string_view literal) { literal16 += literal; };

  std::size_t i = 0;
  while (i < pattern.size()) {
    const char16_t c = pattern[i];
    if (c == u'\'') {
      i = ReadQuoted(pattern, i, add_literal);
      continue;
    }
    if (!IsLetter(c)) {
      add_literal(pattern.substr(i, 1));
      ++i;
      continue;
    }
    end_literal();
    std::size_t end = i;
    while (end < pattern.size() && pattern[end] == c) ++end;
    const int count = static_cast<int>(end - i);
    i = end;
    if (!IsCompiledField(c, count)) return false;
    fields_.push_back({c, count});
  }
  end_literal();
  return true;
}

void DateTimePattern::UseDigits(const std::array<std::string, 10>& digit) {
  digit_bytes_ = static_cast<int>(digit[0].size());
  for (int i = 0; i < 10; ++i) std::memcpy(digits_[i], digit[i].data(), digit_bytes_);
  for (int i = 0; i < 100; ++i) {
    std::memcpy(pairs_[i], digits_[i / 10], digit_bytes_);
    std::memcpy(pairs_[i] + digit_bytes_, digits_[i % 10], digit_bytes_);
  }
}

std::size_t DateTimePattern::MaxBytes() const {
  std::size_t total = 0;
  for (const Field& f : fields_) {
    std::size_t units = static_cast<std::size_t>(f.count);
    if (const int names = NameCount(f.letter, f.count); names != 0) {
      units = 0;
      for (std::size_t n = f.first; n < f.first + static_cast<std::size_t>(names); ++n) {
        units = std::max(units, names_[n].size());
      }
    } else if (f.letter != 0) {
      // An int's digits, as PutNumber caps them.
      if (f.letter != u'S') units = std::max<std::size_t>(units, 12);
      units *= static_cast<std::size_t>(digit_bytes_);
    }
    total += units;
  }
  return total;
}

DateTimePattern::~DateTimePattern() = default;

char* DateTimePattern::PutDigit(int digit, char* p) const {
  if (digit_bytes_ == 1) {
    *p = digits_[digit][0];
    return p + 1;
  }
  std::memcpy(p, digits_[digit], static_cast<std::size_t>(digit_bytes_));
  return p + digit_bytes_;
}

char* DateTimePattern::PutNumber(int value, int min_digits, char* p) const {
  int buffer[12];
  int n = 0;
  do {
    buffer[n++] = value % 10;
    value /= 10;
  } while (value > 0 && n < 12);
  for (int i = n; i < min_digits; ++i) p = PutDigit(0, p);
  while (n > 0) p = PutDigit(buffer[--n], p);
  return p;
}

char* DateTimePattern::Write(const CivilTime& t, char* p) const {
  auto put = [&p](const std::string& name) {
    std::memcpy(p, name.data(), name.size());
    p += name.size();
  };
  for (const Field& f : fields_) {
    int number;
    switch (f.letter) {
      case 0:
        if (f.count == 1) {
          *p++ = text_[f.first];
        } else {
          std::memcpy(p, text_.data() + f.first, static_cast<std::size_t>(f.count));
          p += f.count;
        }
        continue;
      case u'y':
        number = f.count == 2 ? t.year % 100 : t.year;
        break;
      case u'M':
      case u'L':
        if (IsNameField(f.letter, f.count)) {
          put(names_[f.first + t.month - 1]);
          continue;
        }
        number = t.month;
        break;
      case u'd':
        number = t.day;
        break;
      case u'E': {
        const auto weekday = (DaysFromCivil(t.year, t.month, t.day) % 7 + 11) % 7;  // 0: Sunday
        put(names_[f.first + static_cast<std::size_t>(weekday)]);
        continue;
      }
      case u'G':
        put(names_[f.first + 1]);  // stored years are all of the common era
        continue;
      case u'a':
        put(names_[f.first + (t.hour < 12 ? 0 : 1)]);
        continue;
      case u'H':
        number = t.hour;
        break;
      case u'h':
        number = t.hour % 12 == 0 ? 12 : t.hour % 12;
        break;
      case u'k':
        number = t.hour == 0 ? 24 : t.hour;
        break;
      case u'K':
        number = t.hour % 12;
        break;
      case u'm':
        number = t.minute;
        break;
      case u's':
        number = t.second;
        break;
      case u'S': {
        // Three digits of milliseconds, then zeros padded as a number is.
        const int zeros = f.count <= 3 ? f.count : 3 + std::min(f.count - 3, kMaxPadding);
        for (int i = 0; i < zeros; ++i) p = PutDigit(0, p);
        continue;
      }
      default:
        continue;
    }
    // Days, months, hours, minutes and seconds: two digits, or one for a single letter.
    const auto pair = static_cast<std::size_t>(2 * digit_bytes_);
    if (number < 100 && f.count <= 2) {
      if (number >= 10 || f.count == 2) {
        std::memcpy(p, pairs_[number], pair);
        p += pair;
      } else {
        p = PutDigit(number, p);
      }
    } else if (number >= 1000 && number < 10000 && f.count <= 4) {
      std::memcpy(p, pairs_[number / 100], pair);
      std::memcpy(p + pair, pairs_[number % 100], pair);
      p += 2 * pair;
    } else {
      p = PutNumber(number, std::min(f.count, kMaxPadding), p);
    }
  }
  return p;
}

void DateTimePattern::Append(const CivilTime& t, std::string& out) const {
  if (fallback_ != nullptr) {
    const double millis = static_cast<double>(DaysFromCivil(t.year, t.month, t.day)) * 86400000.0 +
                          (t.hour * 3600 + t.minute * 60 + t.second) * 1000.0;
    icu::UnicodeString text;
    {
      std::lock_guard lock(fallback_->mutex);
      fallback_->format->format(millis, text);
    }
    AppendUtf16AsUtf8(
        std::u16string_view(text.getBuffer(), static_cast<std::size_t>(text.length())), out);
    return;
  }
  // Written in a local buffer and appended at once, `out` grows once per value.
  constexpr std::size_t kLocal = 128;
  if (max_bytes_ <= kLocal) {
    char buffer[kLocal];
    const char* const end = Write(t, buffer);
    out.append(buffer, static_cast<std::size_t>(end - buffer));
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + max_bytes_);
  const char* const end = Write(t, out.data() + start);
  out.resize(static_cast<std::size_t>(end - out.data()));
}

}  // namespace tableclip
