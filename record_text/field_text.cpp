#include "record_text/field_text.h"

// Field texts, kind by kind.
//
// Stored forms read here: DATE "YYYY-MM-DD" (a real calendar date, year 1 to 9999);
// TIME "HH:MM[:SS[.fff]]" (hour 00-23, minute and second 00-59, any number of fraction
// digits, the fraction not shown); DATETIME the date, then ' ' or 'T' and the time;
// boolean 0/1 or true/false in any case; decimals as integer, real or decimal text
// ("12.34500"); a real read as a decimal is first rounded to 15 significant digits, the
// digits it holds. Whatever does not read as its kind is shown as the database holds it:
// text and blob bytes as UTF-8 (what is not well-formed replaced), integers as digits,
// reals as the database writes them (StoredValue::real_text).

#include <cassert>
#include <cstdint>

#include "record_text/ascii.h"
#include "record_text/number_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

using Storage = StoredValue::Storage;

// The kinds' own functions are kept out of AppendFieldText, which then needs no frame of
// its own and reaches the common ones (text, numbers) by a jump.

[[gnu::noinline]] void AppendDatabaseText(const StoredValue& value, std::string& out) {
  switch (value.storage) {
    case Storage::kNull:
      return;
    case Storage::kInteger:
      AppendInteger(value.integer, out);
      return;
    case Storage::kReal:
      if (value.real_text != nullptr) {
        value.real_text(value.real, out);
      } else {
        AppendShortestReal(value.real, out);
      }
      return;
    case Storage::kText:
    case Storage::kBlob:
      AppendValidUtf8(value.bytes, out);
      return;
  }
}

bool IsBytes(const StoredValue& value) {
  return value.storage == Storage::kText || value.storage == Storage::kBlob;
}

// Reads `count` digits at `text[at]`, advancing `at`.
bool ReadNumber(std::string_view text, std::size_t& at, int count, int& number) {
  if (text.size() - at < static_cast<std::size_t>(count)) return false;
  number = 0;
  for (int i = 0; i < count; ++i, ++at) {
    const char c = text[at];
    if (c < '0' || c > '9') return false;
    number = number * 10 + (c - '0');
  }
  return true;
}

bool ReadChar(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return month == 2 && leap ? 29 : kDays[month - 1];
}

struct Date {
  int year, month, day;
};
struct Time {
  int hour, minute, second;
};

bool ReadDate(std::string_view text, std::size_t& at, Date& d) {
  return ReadNumber(text, at, 4, d.year) && ReadChar(text, at, '-') &&
         ReadNumber(text, at, 2, d.month) && ReadChar(text, at, '-') &&
         ReadNumber(text, at, 2, d.day) && d.year >= 1 && d.month >= 1 && d.month <= 12 &&
         d.day >= 1 && d.day <= DaysInMonth(d.year, d.month);
}

bool ReadTime(std::string_view text, std::size_t& at, Time& t) {
  t.second = 0;
  if (!ReadNumber(text, at, 2, t.hour) || !ReadChar(text, at, ':') ||
      !ReadNumber(text, at, 2, t.minute)) {
    return false;
  }
  if (ReadChar(text, at, ':')) {
    if (!ReadNumber(text, at, 2, t.second)) return false;
    if (ReadChar(text, at, '.')) {
      const std::size_t digits = at;
      while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
      if (at == digits) return false;
    }
  }
  return t.hour <= 23 && t.minute <= 59 && t.second <= 59;
}

[[gnu::noinline]] void AppendDate(const StoredValue& value, const TextSettings& settings,
                                  std::string& out) {
  const std::string_view text = value.bytes;
  std::size_t at = 0;
  Date d;
  if (value.storage == Storage::kText && ReadDate(text, at, d) && at == text.size()) {
    settings.AppendShortDate(d.year, d.month, d.day, out);
  } else {
    AppendDatabaseText(value, out);
  }
}

[[gnu::noinline]] void AppendTime(const StoredValue& value, const TextSettings& settings,
                                  std::string& out) {
  const std::string_view text = value.bytes;
  std::size_t at = 0;
  Time t;
  if (value.storage == Storage::kText && ReadTime(text, at, t) && at == text.size()) {
    settings.AppendLongTime(t.hour, t.minute, t.second, out);
  } else {
    AppendDatabaseText(value, out);
  }
}

// Two digits at `p` as a number, or -1.
int TwoDigits(const char* p) {
  const unsigned high = static_cast<unsigned char>(p[0]) - unsigned{'0'};
  const unsigned low = static_cast<unsigned char>(p[1]) - unsigned{'0'};
  return high <= 9 && low <= 9 ? static_cast<int>(high * 10 + low) : -1;
}

// The common stored form "YYYY-MM-DD HH:MM:SS" (or with 'T'), read without the general
// reader's steps. False for anything else, which the general reader then decides on.
bool ReadFullDateTime(std::string_view text, Date& d, Time& t) {
  if (text.size() != 19) return false;
  const char* p = text.data();
  if (p[4] != '-' || p[7] != '-' || (p[10] != ' ' && p[10] != 'T') || p[13] != ':' ||
      p[16] != ':') {
    return false;
  }
  const int century = TwoDigits(p), year = TwoDigits(p + 2), month = TwoDigits(p + 5),
            day = TwoDigits(p + 8), hour = TwoDigits(p + 11), minute = TwoDigits(p + 14),
            second = TwoDigits(p + 17);
  if ((century | year | month | day | hour | minute | second) < 0) return false;
  d = {century * 100 + year, month, day};
  t = {hour, minute, second};
  return d.year >= 1 && month >= 1 && month <= 12 && day >= 1 &&
         day <= DaysInMonth(d.year, month) && hour <= 23 && minute <= 59 && second <= 59;
}

// The short date, then a space and the long time unless the time is midnight.
inline void AppendDateAndTime(const Date& d, const Time& t, const TextSettings& settings,
                              std::string& out) {
  settings.AppendShortDate(d.year, d.month, d.day, out);
  if (t.hour != 0 || t.minute != 0 || t.second != 0) {
    out += ' ';
    settings.AppendLongTime(t.hour, t.minute, t.second, out);
  }
}

[[gnu::noinline]] void AppendDateTime(const StoredValue& value, const TextSettings& settings,
                                      std::string& out) {
  const std::string_view text = value.bytes;
  Date d;
  Time t;
  if (value.storage == Storage::kText && ReadFullDateTime(text, d, t)) {
    AppendDateAndTime(d, t, settings, out);
    return;
  }
  // The full form may have been read in part: the general reader starts afresh.
  std::size_t at = 0;
  t = {0, 0, 0};
  const bool ok = value.storage == Storage::kText && ReadDate(text, at, d) &&
                  (at == text.size() || ((ReadChar(text, at, ' ') || ReadChar(text, at, 'T')) &&
                                         ReadTime(text, at, t) && at == text.size()));
  if (ok) {
    AppendDateAndTime(d, t, settings, out);
  } else {
    AppendDatabaseText(value, out);
  }
}

[[gnu::noinline]] void AppendBoolean(const StoredValue& value, std::string& out) {
  int truth = -1;
  if (value.storage == Storage::kInteger && (value.integer == 0 || value.integer == 1)) {
    truth = static_cast<int>(value.integer);
  } else if (value.storage == Storage::kText) {
    if (EqualsIgnoringAsciiCase(value.bytes, "true")) truth = 1;
    if (EqualsIgnoringAsciiCase(value.bytes, "false")) truth = 0;
  }
  if (truth < 0) {
    AppendDatabaseText(value, out);
  } else {
    out += truth ? "True" : "False";
  }
}

[[gnu::noinline]] void AppendFloat(FieldKind kind, const StoredValue& value,
                                   std::string_view separator, std::string& out) {
  double number;
  if (value.storage == Storage::kReal) {
    number = value.real;
  } else if (value.storage == Storage::kInteger) {
    number = static_cast<double>(value.integer);
  } else {
    AppendDatabaseText(value, out);
    return;
  }
  if (kind == FieldKind::kCurrency) {
    AppendCurrencyNumber(number, separator, out);
    return;
  }
  if (kind == FieldKind::kSingle) number = static_cast<float>(number);
  AppendGeneralNumber(number, separator, out);
}

[[gnu::noinline]] void AppendBcd(const StoredValue& value, std::string_view separator,
                                 std::string& out) {
  std::int64_t scaled = 0;
  bool ok = false;
  DecimalText decimal;
  switch (value.storage) {
    case Storage::kInteger:
      ok = value.integer >= INT64_MIN / 10000 && value.integer <= INT64_MAX / 10000;
      scaled = value.integer * (ok ? 10000 : 0);
      break;
    case Storage::kReal: {
      char room[kFifteenDigitRoom];
      ok = FifteenDigitDecimal(value.real, room, decimal) && ScaleDecimal(decimal, scaled);
      break;
    }
    case Storage::kText:
      ok = ParseDecimal(value.bytes, decimal) && ScaleDecimal(decimal, scaled);
      break;
    default:
      break;
  }
  if (ok) {
    AppendScaledDecimal(scaled, separator, out);
  } else {
    AppendDatabaseText(value, out);
  }
}

[[gnu::noinline]] void AppendFmtBcd(const StoredValue& value, std::string_view separator,
                                    std::string& out) {
  DecimalText decimal;
  if (value.storage == Storage::kText && ParseDecimal(value.bytes, decimal)) {
    AppendDecimal(decimal, separator, out);
    return;
  }
  char room[kFifteenDigitRoom];
  if (value.storage == Storage::kReal && FifteenDigitDecimal(value.real, room, decimal)) {
    AppendDecimal(decimal, separator, out);
    return;
  }
  AppendDatabaseText(value, out);
}

// Two bytes to a UTF-16 code unit, the first one low; an odd last byte has no partner.
// The units are then written in UTF-8 like any other text.
[[gnu::noinline]] void AppendByteUnits(std::string_view bytes, std::string& out) {
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(b[2 * i] | b[2 * i + 1] << 8);
  AppendUtf16AsUtf8(units, out);
}

}  // namespace

void AppendFieldText(FieldKind kind, const StoredValue& value, const TextSettings& settings,
                     std::string& out) {
  if (value.storage == Storage::kNull) return;
  switch (kind) {
    case FieldKind::kString:
    case FieldKind::kMemo:
    case FieldKind::kFmtMemo:
      if (IsBytes(value)) {
        // UTF-8 has every character: transliterating changes nothing.
        if (settings.CodePageIsUtf8()) {
          AppendValidUtf8(value.bytes, out);
        } else {
          settings.AppendTransliterated(value.bytes, out);
        }
      } else {
        AppendDatabaseText(value, out);
      }
      return;
    case FieldKind::kBlob:
    case FieldKind::kGraphic:
      if (IsBytes(value)) {
        if (settings.CodePageIsUtf8()) {
          AppendValidUtf8(value.bytes, out);
        } else {
          settings.AppendWidened(value.bytes, out);
        }
      } else {
        AppendDatabaseText(value, out);
      }
      return;
    case FieldKind::kWideString:
    case FieldKind::kWideMemo:
      if (value.storage == Storage::kText) {
        AppendValidUtf8(value.bytes, out);
      } else {
        AppendDatabaseText(value, out);
      }
      return;
    case FieldKind::kFloat:
    case FieldKind::kCurrency:
    case FieldKind::kSingle:
    case FieldKind::kExtended:
      AppendFloat(kind, value, settings.DecimalSeparator(), out);
      return;
    case FieldKind::kBcd:
      AppendBcd(value, settings.DecimalSeparator(), out);
      return;
    case FieldKind::kFmtBcd:
      AppendFmtBcd(value, settings.DecimalSeparator(), out);
      return;
    case FieldKind::kBoolean:
      AppendBoolean(value, out);
      return;
    case FieldKind::kDate:
      AppendDate(value, settings, out);
      return;
    case FieldKind::kTime:
      AppendTime(value, settings, out);
      return;
    case FieldKind::kDateTime:
      AppendDateTime(value, settings, out);
      return;
    case FieldKind::kBytes:
    case FieldKind::kVarBytes:
      if (IsBytes(value)) {
        AppendByteUnits(value.bytes, out);
      } else {
        AppendDatabaseText(value, out);
      }
      return;
    default:
      // The integer kinds (IsInteger), the only ones without a case of their own: integer
      // storage is its digits; anything else is shown as stored.
      assert(IsInteger(kind));
      if (value.storage == Storage::kInteger) {
        AppendInteger(value.integer, out);
      } else {
        AppendDatabaseText(value, out);
      }
      return;
  }
}

}  // namespace tableclip
