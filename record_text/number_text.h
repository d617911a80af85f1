#pragma once

// Text forms of numbers, built from std::to_chars digits: no locale lookup and no heap
// allocation per value beyond the growth of `out`. `separator` is the decimal separator to
// write, one character in UTF-8 (a few bytes at most); no function here groups digits.

#include <cstdint>
#include <string>
#include <string_view>

namespace tableclip {

// Appends the decimal digits of `value`, '-' first when negative: -9223372036854775808.
void AppendInteger(std::int64_t value, std::string& out);

// Appends the shortest digits that read back as `value` (std::to_chars): "1.5", "3",
// "1e+20"; infinities are "Inf" and "-Inf", NaN is "NaN". The text of a real whose
// engine did not say how it writes reals (StoredValue::real_text).
void AppendShortestReal(double value, std::string& out);

// Appends the general form of `value` with at most 15 significant digits: trailing zeros
// dropped, fixed notation for 0.0001 <= |value| < 1E15 after rounding ("0.5", "42"),
// exponent form otherwise ("1E20", "1.5E-5"). Zero (either sign) is "0"; infinities are
// "INF" and "-INF", NaN is "NAN".
void AppendGeneralNumber(double value, std::string_view separator, std::string& out);

// As AppendGeneralNumber, after rounding `value` to four decimals, half away from zero, on
// its shortest decimal digits (1.00005 -> 1.0001). A value too large for a 64-bit count of
// ten-thousandths is written unrounded.
void AppendCurrencyNumber(double value, std::string_view separator, std::string& out);

// A decimal number as text: "[+-]digits[.digits]", with at least one digit. `whole` has
// no leading zeros and `fraction` no trailing ones, so 0 has both empty.
struct DecimalText {
  bool negative = false;
  std::string_view whole;
  std::string_view fraction;
};

// Reads `text` as a decimal number ("12.34500", "-0.00005", ".5", "7."). Returns false
// for anything else: empty text, spaces, exponents, other characters. The views in
// `decimal` point into `text`.
bool ParseDecimal(std::string_view text, DecimalText& decimal);

// Sets `scaled` to `decimal` times 10^4, rounded half away from zero. Returns false when
// that does not fit an int64.
bool ScaleDecimal(const DecimalText& decimal, std::int64_t& scaled);

// As ScaleDecimal, on the shortest decimal digits that read back as `value`. Returns false
// for infinities, NaN and values out of range.
bool ScaleReal(double value, std::int64_t& scaled);

// Appends `scaled` / 10^4 with at most four decimals and trailing zeros dropped:
// 123450 -> "12.345", -5 -> "-0.0005", 0 -> "0". Never an exponent.
void AppendScaledDecimal(std::int64_t scaled, std::string_view separator, std::string& out);

// Appends `decimal` in full: sign, whole digits ("0" when none), then the separator and
// the fraction when there is one. A zero is never negative: "-0.000" -> "0".
void AppendDecimal(const DecimalText& decimal, std::string_view separator, std::string& out);

// Room for the fixed form of any finite double at 15 significant digits, sign included.
inline constexpr std::size_t kFifteenDigitRoom = 344;

// Sets `decimal` to `value` rounded to 15 significant digits, in fixed notation: the decimal
// a real becomes when read as a BCD, so that no digits appear beyond those a real holds
// (1.23456789012346e19 -> 12345678901234600000, 0.1 + 0.2 -> 0.3, 1.5e-5 -> 0.000015).
// The views in `decimal` point into `room`. Returns false for infinities and NaN.
bool FifteenDigitDecimal(double value, char (&room)[kFifteenDigitRoom], DecimalText& decimal);

}  // namespace tableclip
