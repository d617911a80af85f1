// The number texts against plain, slow formulations of their rules: the general and
// currency forms against digits from printf, the database's text of a real (SQLite's
// printf) against SQLite's CAST, the 15-digit decimal of a real, and the decimal text reader,
// scaler and writers against digit-by-digit arithmetic.
//
// Input: bytes 0-7 are a double and an integer; the rest is a decimal text, which is also
// read as a double; the last byte picks the decimal separator. A third double m / 10^k is built
// from the integer, the kind of value the fast path for few decimals takes.

#include <sqlite3.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/sqlite/sqlite_text.h"
#include "record_text/number_text.h"

namespace tableclip {
namespace {

using fuzz::Check;
using Int128 = __int128;
// The separators a locale may give: one byte, or a character of two bytes (U+066B).
constexpr std::string_view kSeparators[] = {".", ",", "\u066B"};
constexpr Int128 kInt64Max = INT64_MAX;

std::string Show(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.17g (%a)", value, value);
  return buffer;
}

// `value` to 15 significant digits, from printf: the digits with trailing zeros dropped
// and the exponent of the first one.
struct PrintfDigits {
  bool negative;
  std::string digits;
  int exponent;
};

PrintfDigits FifteenDigitsOf(double value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  PrintfDigits d{buffer[0] == '-', "", 0};
  const char* p = buffer + (d.negative ? 1 : 0);
  for (; *p != 'e'; ++p) {
    if (*p != '.') d.digits += *p;
  }
  d.exponent = std::atoi(p + 1);
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// digits * 10^(exponent + 1 - digits.size()) in fixed notation, without a sign.
std::string Fixed(const std::string& digits, int exponent, std::string_view view) {
  const std::string separator(view);
  const int n = static_cast<int>(digits.size());
  if (exponent < 0) return std::string("0") + separator + std::string(-exponent - 1, '0') + digits;
  if (n <= exponent + 1) return digits + std::string(exponent + 1 - n, '0');
  return digits.substr(0, exponent + 1) + separator + digits.substr(exponent + 1);
}

std::string PlainGeneral(double value, std::string_view sep) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  if (value == 0) return "0";
  const PrintfDigits d = FifteenDigitsOf(value);
  std::string text = d.negative ? "-" : "";
  if (d.exponent < -4 || d.exponent > 14) {
    text += d.digits[0];
    if (d.digits.size() > 1) text += std::string(sep) + d.digits.substr(1);
    return text + "E" + std::to_string(d.exponent);
  }
  return text + Fixed(d.digits, d.exponent, sep);
}

// Rounds the decimal digits * 10^shift to a whole number, half away from zero; false when
// the magnitude passes INT64_MAX.
bool RoundScaled(const std::string& digits, int shift, bool negative, std::int64_t& scaled) {
  Int128 n = 0;
  for (const char c : digits) n = n * 10 + (c - '0');
  if (shift >= 0) {
    for (int i = 0; i < shift; ++i) {
      n *= 10;
      if (n > kInt64Max) return false;
    }
  } else if (-shift > static_cast<int>(digits.size())) {
    n = 0;  // below half of one
  } else {
    Int128 unit = 1;
    for (int i = 0; i < -shift; ++i) unit *= 10;
    const bool up = n % unit * 2 >= unit;
    n = n / unit + (up ? 1 : 0);
  }
  if (n > kInt64Max) return false;
  scaled = static_cast<std::int64_t>(negative ? -n : n);
  return true;
}

std::string PlainCurrency(double value, std::string_view sep) {
  if (!std::isfinite(value)) return PlainGeneral(value, sep);
  // The shortest digits, in their scientific form: d.ddde[+-]x.
  char buffer[64];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer - 1, value, std::chars_format::scientific);
  *result.ptr = '\0';  // for atoi below
  const std::string_view text(buffer, result.ptr - buffer);
  const bool negative = text[0] == '-';
  std::string digits;
  std::size_t i = negative ? 1 : 0;
  for (; text[i] != 'e'; ++i) {
    if (text[i] != '.') digits += text[i];
  }
  const int exponent = std::atoi(text.data() + i + 1);
  std::int64_t scaled;
  const int shift = exponent - static_cast<int>(digits.size()) + 1 + 4;
  if (!RoundScaled(digits, shift, negative, scaled)) return PlainGeneral(value, sep);
  return PlainGeneral(static_cast<double>(scaled) / 10000.0, sep);
}

std::string PlainDecimal(bool negative, std::string whole, std::string fraction,
                         std::string_view sep) {
  while (!whole.empty() && whole.front() == '0') whole.erase(0, 1);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  const bool zero = whole.empty() && fraction.empty();
  std::string text = negative && !zero ? "-" : "";
  text += whole.empty() ? "0" : whole;
  if (!fraction.empty()) text += std::string(sep) + fraction;
  return text;
}

std::string PlainFifteenDigitDecimal(double value, std::string_view sep) {
  const PrintfDigits d = FifteenDigitsOf(value);
  const std::string fixed = Fixed(d.digits, d.exponent, ".");
  const std::size_t point = fixed.find('.');
  return PlainDecimal(d.negative, fixed.substr(0, point),
                      point == std::string::npos ? "" : fixed.substr(point + 1), sep);
}

// SQLite's own text of a real, which AppendDatabaseReal reproduces.
std::string SqliteText(double value) {
  static sqlite3* db = [] {
    sqlite3* opened = nullptr;
    Check(sqlite3_open(":memory:", &opened) == SQLITE_OK, "SQLite opens a memory database");
    return opened;
  }();
  static sqlite3_stmt* cast = [] {
    sqlite3_stmt* prepared = nullptr;
    Check(sqlite3_prepare_v2(db, "SELECT CAST(?1 AS TEXT)", -1, &prepared, nullptr) == SQLITE_OK,
          "SQLite prepares the cast");
    return prepared;
  }();
  sqlite3_bind_double(cast, 1, value);
  Check(sqlite3_step(cast) == SQLITE_ROW, "SQLite casts a real");
  std::string text(reinterpret_cast<const char*>(sqlite3_column_text(cast, 0)));
  sqlite3_reset(cast);
  return text;
}

void CheckReal(double value, std::string_view sep) {
  const std::string detail = Show(value) + " separator " + std::string(sep);
  const auto check = [&](const char* rule, const std::string& got, const std::string& want) {
    Check(got == want, rule, detail + "\ngot:  " + got + "\nwant: " + want);
  };
  std::string general, currency, database;
  AppendGeneralNumber(value, sep, general);
  check("general form", general, PlainGeneral(value, sep));
  AppendCurrencyNumber(value, sep, currency);
  check("currency form", currency, PlainCurrency(value, sep));
  if (!std::isnan(value)) {
    AppendSqliteRealText(value, database);
    check("the database's text of a real", database, SqliteText(value));
  }
  char room[kFifteenDigitRoom];
  DecimalText decimal;
  const bool finite = FifteenDigitDecimal(value, room, decimal);
  Check(finite == std::isfinite(value), "a finite real has a 15-digit decimal", detail);
  if (finite) {
    std::string text;
    AppendDecimal(decimal, sep, text);
    check("15-digit decimal", text, PlainFifteenDigitDecimal(value, sep));
  }
}

void CheckDecimalText(std::string_view text, std::string_view sep) {
  // The grammar as written: [+-] digits [. digits], at least one digit, nothing else.
  std::size_t i = 0;
  const bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) ++i;
  std::string whole, fraction;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') whole += text[i++];
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') fraction += text[i++];
  }
  const bool valid = i == text.size() && !(whole.empty() && fraction.empty());
  const std::string detail = "text [" + std::string(text) + "]";

  DecimalText decimal;
  Check(ParseDecimal(text, decimal) == valid, "ParseDecimal accepts exactly the grammar", detail);
  if (!valid) return;
  std::string full;
  AppendDecimal(decimal, sep, full);
  Check(full == PlainDecimal(negative, whole, fraction, sep), "AppendDecimal", detail);

  std::string four = fraction.substr(0, 4);
  four.resize(4, '0');
  const bool up = fraction.size() > 4 && fraction[4] >= '5';
  // Whole digits beyond 19 overflow whatever they are; leading zeros do not count.
  std::string significant = whole;
  while (!significant.empty() && significant.front() == '0') significant.erase(0, 1);
  std::int64_t plain = 0;
  bool fits = significant.size() <= 19;
  if (fits) {
    Int128 n = 0;
    for (const char c : significant + four) n = n * 10 + (c - '0');
    n += up ? 1 : 0;
    fits = n <= kInt64Max;
    if (fits) plain = static_cast<std::int64_t>(negative ? -n : n);
  }
  std::int64_t scaled = 0;
  Check(ScaleDecimal(decimal, scaled) == fits, "ScaleDecimal overflows exactly past INT64_MAX",
        detail);
  if (!fits) return;
  Check(scaled == plain, "ScaleDecimal rounds half away from zero", detail);

  std::string written;
  AppendScaledDecimal(scaled, sep, written);
  const Int128 magnitude = scaled < 0 ? -Int128{scaled} : Int128{scaled};
  std::string digits = std::to_string(static_cast<long long>(magnitude / 10000));
  std::string ten_thousandths = std::to_string(static_cast<int>(magnitude % 10000));
  ten_thousandths.insert(0, 4 - ten_thousandths.size(), '0');
  Check(written == PlainDecimal(scaled < 0, digits, ten_thousandths, sep), "AppendScaledDecimal",
        detail);
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  const std::string_view sep = kSeparators[size == 0 ? 0 : data[size - 1] % 3];
  if (size >= 8) {
    double value;
    std::int64_t integer;
    std::memcpy(&value, data, 8);
    std::memcpy(&integer, data, 8);
    CheckReal(value, sep);

    std::string digits;
    AppendInteger(integer, digits);
    Check(digits == std::to_string(integer), "AppendInteger", std::to_string(integer));

    // m / 10^k with m below 10^16: the values a typed decimal becomes.
    static constexpr double kScales[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};
    const std::uint64_t m = static_cast<std::uint64_t>(integer) % 10000000000000000u;
    const double few = static_cast<double>(m) / kScales[data[7] % 10];
    CheckReal(integer < 0 ? -few : few, sep);
  }
  const std::string_view text(reinterpret_cast<const char*>(data) + (size >= 8 ? 8 : 0),
                              size >= 8 ? size - 8 : size);
  CheckDecimalText(text, sep);
  const std::string terminated(text);
  char* end = nullptr;
  const double read = std::strtod(terminated.c_str(), &end);
  if (end != terminated.c_str()) CheckReal(read, sep);
  return 0;
}
