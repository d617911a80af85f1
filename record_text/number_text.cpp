#include "record_text/number_text.h"

// Number forms.
//
// Digits come from std::to_chars: chars_format::scientific with precision 14 gives the
// value correctly rounded to 15 significant digits as "d.ddddddddddddde[+-]XX"; without a
// precision, chars_format::fixed gives the shortest digits that read back as the value.
// A value that a decimal m / 10^k (m <= 10^15, k <= 8) reads back as has those 15 digits
// in m, and takes them from integer arithmetic instead (AppendFewDecimals says why).
// Both forms are rebuilt here into:
//   general   fixed when the decimal exponent is in [-4, 14], else d[.ddd]E[-]x
//             ("1E20", "1.5E-5", "0.0001", "123456789012345"), trailing zeros dropped;
//   decimal   sign, whole digits or "0", separator and fraction when there is one; a
//             real becomes one through its 15 digits in fixed notation, never an exponent.
// Rounding to four decimals is done on decimal digits, half away from zero, so that the
// value the user typed (1.00005) rounds as written, not as its binary neighbour.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace tableclip {
namespace {

// 15 significant digits of a finite, non-zero value: value = 0.d1d2...dn * 10^(exponent+1)
// with d1 != 0 and trailing zeros already dropped.
struct Digits {
  bool negative = false;
  char digits[16];
  int count = 0;
  int exponent = 0;  // of the first digit
};

Digits FifteenDigits(double value) {
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  const char* p = buffer;
  Digits d;
  if (*p == '-') {
    d.negative = true;
    ++p;
  }
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits[d.count++] = *p;
  }
  ++p;  // 'e'
  int exponent = 0;
  std::from_chars(*p == '+' ? p + 1 : p, result.ptr, exponent);
  d.exponent = exponent;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  return d;
}

void AppendAscii(std::string_view text, std::string& out) { out += text; }

// Appends `mark`, '-' for a negative exponent ('+' for the others when `plus`) and the
// exponent's digits, at least `width` of them.
void AppendExponent(char mark, int exponent, bool plus, int width, std::string& out) {
  out += mark;
  if (exponent < 0) {
    out += '-';
    exponent = -exponent;
  } else if (plus) {
    out += '+';
  }
  char buffer[8];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, exponent);
  for (int n = static_cast<int>(result.ptr - buffer); n < width; ++n) out += '0';
  AppendAscii(std::string_view(buffer, result.ptr - buffer), out);
}

// Fixed notation of `d`: "0" and zeros before a negative exponent's digits, zeros after
// the digits when the exponent reaches past them, no separator for a whole number.
void AppendFixedDigits(const Digits& d, std::string_view separator, std::string& out) {
  const std::string_view digits(d.digits, d.count);
  if (d.exponent < 0) {
    out += '0';
    out += separator;
    out.append(static_cast<std::size_t>(-d.exponent - 1), '0');
    AppendAscii(digits, out);
    return;
  }
  const std::size_t whole = static_cast<std::size_t>(d.exponent) + 1;
  if (digits.size() <= whole) {
    AppendAscii(digits, out);
    out.append(whole - digits.size(), '0');
    return;
  }
  AppendAscii(digits.substr(0, whole), out);
  out += separator;
  AppendAscii(digits.substr(whole), out);
}

// The first digit, then the separator and the others when there are any.
void AppendMantissa(const Digits& d, std::string_view separator, std::string& out) {
  out += static_cast<char>(d.digits[0]);
  if (d.count > 1) {
    out += separator;
    AppendAscii(std::string_view(d.digits + 1, d.count - 1), out);
  }
}

// "00" to "99", for writing two digits at a time.
constexpr auto kDigitPairs = [] {
  struct Pairs {
    char units[200];
  } pairs{};
  for (int i = 0; i < 100; ++i) {
    pairs.units[2 * i] = static_cast<char>('0' + i / 10);
    pairs.units[2 * i + 1] = static_cast<char>('0' + i % 10);
  }
  return pairs;
}();

// Writes the decimal digits of `n` backwards, ending just before `end`; returns the first.
char* PutDigitsBefore(std::uint64_t n, char* end) {
  while (n >= 100) {
    const auto pair = static_cast<std::size_t>(n % 100) * 2;
    n /= 100;
    *--end = kDigitPairs.units[pair + 1];
    *--end = kDigitPairs.units[pair];
  }
  if (n >= 10) {
    *--end = kDigitPairs.units[n * 2 + 1];
    *--end = kDigitPairs.units[n * 2];
  } else {
    *--end = static_cast<char>('0' + n);
  }
  return end;
}

// The general form of a value v with 0.0001 <= |v| < 10^15 that some decimal D = m / 10^k,
// m <= 10^15 and k <= 8, reads back as; false, appending nothing, for other values.
// D is v rounded to 15 significant digits, so the digits are those the general path gets
// from to_chars: |D - v| <= ulp(v) / 2 <= 2^-53 |v| < 1.2e-16 |v| (v is normal), while
// 15-digit decimals in v's decade [10^e, 10^(e+1)) are 10^(e-14) > 10^-15 |v| apart; D
// lies in that decade or is 10^(e+1) (a decimal of at most 15 digits below 10^e is at
// least 10^(e-15) from it, too far from v), so D is the one 15-digit decimal within half
// a step of v. And D >= 0.0001, so that the form is the fixed one.
bool AppendFewDecimals(double value, std::string_view separator, std::string& out) {
  static constexpr double kScales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
  static constexpr std::int64_t kIntegerScales[] = {1,      10,      100,      1000,     10000,
                                                    100000, 1000000, 10000000, 100000000};
  const double magnitude = std::fabs(value);
  if (!(magnitude >= 1e-4 && magnitude < 1e15)) return false;
  for (int k = 0; k <= 8; ++k) {
    const double scaled = magnitude * kScales[k];
    if (!(scaled < 1e15)) return false;
    // Signed: converts faster than unsigned, and 10^15 fits.
    const auto m = static_cast<std::int64_t>(scaled + 0.5);
    if (static_cast<double>(m) / kScales[k] != magnitude) continue;
    // Whole digits, then the fraction's k digits with its trailing zeros dropped.
    char buffer[40];
    char* const end = buffer + sizeof buffer;
    char* p = end;
    // A constant divisor for each k: a multiplication instead of a 64-bit division.
    std::int64_t whole;
    switch (k) {
      case 0:
        whole = m;
        break;
      case 1:
        whole = m / 10;
        break;
      case 2:
        whole = m / 100;
        break;
      case 3:
        whole = m / 1000;
        break;
      case 4:
        whole = m / 10000;
        break;
      case 5:
        whole = m / 100000;
        break;
      case 6:
        whole = m / 1000000;
        break;
      case 7:
        whole = m / 10000000;
        break;
      default:
        whole = m / 100000000;
        break;
    }
    std::int64_t fraction = m - whole * kIntegerScales[k];
    int digits = k;
    while (digits > 0 && fraction % 10 == 0) {
      fraction /= 10;
      --digits;
    }
    for (int i = 0; i < digits; ++i, fraction /= 10) {
      *--p = static_cast<char>('0' + fraction % 10);
    }
    if (digits > 0) {
      p -= separator.size();
      std::memcpy(p, separator.data(), separator.size());
    }
    p = PutDigitsBefore(static_cast<std::uint64_t>(whole), p);
    if (value < 0) *--p = '-';
    out.append(p, static_cast<std::size_t>(end - p));
    return true;
  }
  return false;
}

bool AddDigit(std::uint64_t& n, int digit) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::int64_t>::max();
  if (n > (kMax - digit) / 10) return false;
  n = n * 10 + digit;
  return true;
}

}  // namespace

void AppendInteger(std::int64_t value, std::string& out) {
  char buffer[20];
  char* const end = buffer + 20;
  const std::uint64_t magnitude =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  char* p = PutDigitsBefore(magnitude, end);
  if (value < 0) *--p = '-';
  out.append(p, static_cast<std::size_t>(end - p));
}

void AppendShortestReal(double value, std::string& out) {
  if (std::isnan(value)) {
    AppendAscii("NaN", out);
    return;
  }
  if (std::isinf(value)) {
    AppendAscii(value < 0 ? "-Inf" : "Inf", out);
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  AppendAscii(std::string_view(buffer, result.ptr - buffer), out);
}

void AppendGeneralNumber(double value, std::string_view separator, std::string& out) {
  if (std::isnan(value)) {
    AppendAscii("NAN", out);
    return;
  }
  if (std::isinf(value)) {
    AppendAscii(value < 0 ? "-INF" : "INF", out);
    return;
  }
  if (value == 0) {
    out += '0';
    return;
  }
  if (AppendFewDecimals(value, separator, out)) return;
  const Digits d = FifteenDigits(value);
  if (d.negative) out += '-';
  if (d.exponent < -4 || d.exponent > 14) {
    AppendMantissa(d, separator, out);
    AppendExponent('E', d.exponent, false, 1, out);
  } else {
    AppendFixedDigits(d, separator, out);
  }
}

void AppendCurrencyNumber(double value, std::string_view separator, std::string& out) {
  std::int64_t scaled;
  if (ScaleReal(value, scaled)) value = static_cast<double>(scaled) / 10000.0;
  AppendGeneralNumber(value, separator, out);
}

bool ParseDecimal(std::string_view text, DecimalText& decimal) {
  std::size_t i = 0;
  decimal.negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    decimal.negative = text[i] == '-';
    ++i;
  }
  const std::size_t whole_start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  std::string_view whole = text.substr(whole_start, i - whole_start);
  std::string_view fraction;
  if (i < text.size() && text[i] == '.') {
    const std::size_t fraction_start = ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    fraction = text.substr(fraction_start, i - fraction_start);
  }
  if (i != text.size() || (whole.empty() && fraction.empty())) return false;
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  while (!fraction.empty() && fraction.back() == '0') fraction.remove_suffix(1);
  decimal.whole = whole;
  decimal.fraction = fraction;
  return true;
}

bool ScaleDecimal(const DecimalText& decimal, std::int64_t& scaled) {
  std::uint64_t n = 0;
  for (const char c : decimal.whole) {
    if (!AddDigit(n, c - '0')) return false;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    if (!AddDigit(n, i < decimal.fraction.size() ? decimal.fraction[i] - '0' : 0)) return false;
  }
  if (decimal.fraction.size() > 4 && decimal.fraction[4] >= '5') {
    if (n == static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    ++n;
  }
  scaled = decimal.negative ? -static_cast<std::int64_t>(n) : static_cast<std::int64_t>(n);
  return true;
}

bool ScaleReal(double value, std::int64_t& scaled) {
  // Anything this large overflows; the test also keeps to_chars' output short.
  if (!(std::fabs(value) < 1e15)) return false;
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return false;
  DecimalText decimal;
  return ParseDecimal(std::string_view(buffer, result.ptr - buffer), decimal) &&
         ScaleDecimal(decimal, scaled);
}

void AppendScaledDecimal(std::int64_t scaled, std::string_view separator, std::string& out) {
  std::uint64_t magnitude = static_cast<std::uint64_t>(scaled);
  if (scaled < 0) {
    out += '-';
    magnitude = 0 - magnitude;
  }
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, magnitude / 10000);
  AppendAscii(std::string_view(buffer, result.ptr - buffer), out);
  unsigned fraction = static_cast<unsigned>(magnitude % 10000);
  if (fraction == 0) return;
  char digits[4];
  int count = 4;
  for (int i = 3; i >= 0; --i, fraction /= 10) digits[i] = static_cast<char>('0' + fraction % 10);
  while (digits[count - 1] == '0') --count;
  out += separator;
  AppendAscii(std::string_view(digits, count), out);
}

void AppendDecimal(const DecimalText& decimal, std::string_view separator, std::string& out) {
  const bool zero = decimal.whole.empty() && decimal.fraction.empty();
  if (decimal.negative && !zero) out += '-';
  if (decimal.whole.empty()) {
    out += '0';
  } else {
    AppendAscii(decimal.whole, out);
  }
  if (!decimal.fraction.empty()) {
    out += separator;
    AppendAscii(decimal.fraction, out);
  }
}

bool FifteenDigitDecimal(double value, char (&room)[kFifteenDigitRoom], DecimalText& decimal) {
  if (!std::isfinite(value)) return false;
  const Digits d = FifteenDigits(value);
  char* p = room;
  if (d.negative) *p++ = '-';
  const auto zeros = [&p](int count) {
    for (; count > 0; --count) *p++ = '0';
  };
  if (d.exponent < 0) {
    *p++ = '.';
    zeros(-d.exponent - 1);
    p = std::copy_n(d.digits, d.count, p);
  } else if (d.count <= d.exponent + 1) {
    p = std::copy_n(d.digits, d.count, p);
    zeros(d.exponent + 1 - d.count);
  } else {
    p = std::copy_n(d.digits, d.exponent + 1, p);
    *p++ = '.';
    p = std::copy_n(d.digits + d.exponent + 1, d.count - d.exponent - 1, p);
  }
  return ParseDecimal(std::string_view(room, static_cast<std::size_t>(p - room)), decimal);
}

}  // namespace tableclip
