/*
 * Pins the exact text that numbers turn into, with tables of values and expected strings. Two
 * routes are covered. Integers, general numbers, currency and shortest reals are appended straight
 * to a string. On the decimal route, ParseDecimal or FifteenDigitDecimal fills a DecimalText,
 * which AppendDecimal writes whole or ScaleDecimal rounds to an integer count of ten-thousandths
 * for AppendScaledDecimal. Parsing and scaling report failure through their result, so what they
 * fill in is read just after a success. The cases cluster at rounding ties, changes of notation
 * and the limits of int64 and double.
 */
#include "record_text/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "record_text/utf.h"

namespace tableclip {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// 2^53+1 is the first whole number a double cannot hold, so a detour through floating point would
// end in 992 here instead of 993. INT64_MIN has no positive counterpart in int64, which rules out
// writing a minus sign and then negating the value in that type.
TEST(AppendIntegerTest, WritesExactDigits) {
  const struct {
    const char* name;
    std::int64_t value;
    std::string expected;
  } cases[] = {
      {"zero", 0, "0"},
      {"negative", -42, "-42"},
      {"no grouping", 1234567, "1234567"},
      {"2^53+1", (std::int64_t{1} << 53) + 1, "9007199254740993"},
      {"INT64_MAX", INT64_MAX, "9223372036854775807"},
      {"INT64_MIN", INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendInteger(c.value, out);
    EXPECT_EQ(out, c.expected);
  }
}

// The notation follows the decimal exponent after rounding to 15 significant digits, not before:
// 999999999999999.9 is below 1E15, but its sixteenth digit carries through all the nines and gives
// the exponent form. Fixed notation runs from exponent -4 (0.0001) up to 14 (123456789012345).
// Negative zero loses its sign.
TEST(AppendGeneralNumberTest, FifteenDigitsFixedOrExponent) {
  const struct {
    const char* name;
    double value;
    std::string point;
    std::string comma;
  } cases[] = {
      {"1E20", 1e20, "1E20", "1E20"},
      {"1.5E-5", 1.5e-5, "1.5E-5", "1,5E-5"},
      {"0.0001 is fixed", 0.0001, "0.0001", "0,0001"},
      {"0.00001 is not", 0.00001, "1E-5", "1E-5"},
      {"15 digits stay fixed", 123456789012345.0, "123456789012345", "123456789012345"},
      {"1E15", 1e15, "1E15", "1E15"},
      {"rounds up to 1E15", 999999999999999.9, "1E15", "1E15"},
      {"0.1+0.2", 0.1 + 0.2, "0.3", "0,3"},
      {"negative half", -0.5, "-0.5", "-0,5"},
      {"zero", 0.0, "0", "0"},
      {"negative zero", -0.0, "0", "0"},
      {"one third", 1.0 / 3, "0.333333333333333", "0,333333333333333"},
      {"whole", 100.0, "100", "100"},
      {"negative exponent form", -1.25e-7, "-1.25E-7", "-1,25E-7"},
      {"large exponent", 1.7976931348623157e308, "1.79769313486232E308", "1,79769313486232E308"},
      {"infinity", kInf, "INF", "INF"},
      {"negative infinity", -kInf, "-INF", "-INF"},
      {"NaN", std::nan(""), "NAN", "NAN"},
  };
  // The two separators give different texts only where fraction digits remain, as in 1.5E-5; 1E20
  // and INF have no place for a separator.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string point, comma;
    AppendGeneralNumber(c.value, ".", point);
    AppendGeneralNumber(c.value, ",", comma);
    EXPECT_EQ(point, c.point);
    EXPECT_EQ(comma, c.comma);
  }
}

// Values of few decimals take a shorter way to their digits than the others: both ways,
// and the values at the edge between them.
TEST(AppendGeneralNumberTest, FewDecimalsAsManyDigits) {
  // At most 15 significant digits survive, leading zeros not counted: 1234567890.123456 has
  // sixteen, so its final 56 becomes 6. 100000000.00000001 has nothing but zeros after the 1
  // within its first 15 digits, so the fraction and the separator both go.
  const struct {
    const char* name;
    double value;
    std::string expected;
  } cases[] = {
      {"price", 1234.56, "1234.56"},
      {"negative price", -19.99, "-19.99"},
      {"eight decimals", 0.12345678, "0.12345678"},
      {"nine decimals", 0.123456789, "0.123456789"},
      {"fifteen digits", 1234567890.12345, "1234567890.12345"},
      {"sixteen digits round", 1234567890.123456, "1234567890.12346"},
      {"leading zeros kept", 0.00012, "0.00012"},
      {"last below 1E14", 99999999999999.9, "99999999999999.9"},
      {"just above 0.0001", 0.00010000000000000002, "0.0001"},
      {"rounds to a whole", 100000000.00000001, "100000000"},
      {"above 2^52 with a half", 4503599627370495.5, "4.5035996273705E15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendGeneralNumber(c.value, ".", out);
    EXPECT_EQ(out, c.expected);
  }
}

TEST(AppendCurrencyNumberTest, RoundsToFourDecimalsFirst) {
  const struct {
    const char* name;
    double value;
    std::string expected;
  } cases[] = {
      {"four decimals kept", 12.3456, "12.3456"},
      {"fifth decimal rounds up", 12.34565, "12.3457"},
      {"half away from zero", -0.00005, "-0.0001"},
      {"as typed, not its binary neighbour", 1.00005, "1.0001"},
      {"rounds down", 2.00004, "2"},
      {"tiny is zero", 0.00004, "0"},
      {"0.1+0.2", 0.1 + 0.2, "0.3"},
      {"largest currency", 922337203685477.0, "922337203685477"},
      {"beyond currency is unrounded", 1e20, "1E20"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendCurrencyNumber(c.value, ".", out);
    EXPECT_EQ(out, c.expected);
  }
}

// Digits are kept until the text reads back as the same double: 0.1 + 0.2 is 0.30000000000000004
// here, against 0.3 from AppendGeneralNumber. The spelling differs too, e+20 for E20 and Inf for
// INF, so the two writers are not interchangeable.
TEST(AppendShortestRealTest, WritesTheShortestDigitsThatReadBack) {
  const struct {
    const char* name;
    double value;
    std::string expected;
  } cases[] = {
      {"fraction", 1.5, "1.5"},    {"whole", 3.0, "3"},
      {"exponent", 1e20, "1e+20"}, {"0.1 + 0.2", 0.1 + 0.2, "0.30000000000000004"},
      {"infinity", kInf, "Inf"},   {"negative infinity", -kInf, "-Inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out;
    AppendShortestReal(c.value, out);
    EXPECT_EQ(out, c.expected);
  }
}

// The scaled value counts ten-thousandths, rounded half away from zero. 9.99995 is 99999.5 of
// them, becomes 100000 and is written as 10. 0.00004999 is less than half of one and becomes 0,
// while AppendDecimal still writes its digits unrounded. The input uses a point; the comma passed
// to the writers affects the output alone.
TEST(ParseDecimalTest, ScalesAndWritesDecimalText) {
  const struct {
    const char* name;
    const char* text;
    std::string full;    // AppendDecimal with ','
    std::string scaled;  // ScaleDecimal then AppendScaledDecimal with ','
  } cases[] = {
      {"trailing zeros", "12.34500", "12,345", "12,345"},
      {"rounds half away", "-0.00005", "-0,00005", "-0,0001"},
      {"rounds down", "0.00004999", "0,00004999", "0"},
      {"leading zeros", "007.10", "7,1", "7,1"},
      {"plus sign", "+3", "3", "3"},
      {"negative zero", "-0.000", "0", "0"},
      {"no whole digits", ".5", "0,5", "0,5"},
      {"no fraction digits", "7.", "7", "7"},
      {"largest scaled", "922337203685477.5807", "922337203685477,5807", "922337203685477,5807"},
      {"carry into the whole", "9.99995", "9,99995", "10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecimalText decimal;
    ASSERT_TRUE(ParseDecimal(c.text, decimal));
    std::string full, scaled_text;
    AppendDecimal(decimal, ",", full);
    EXPECT_EQ(full, c.full);
    std::int64_t scaled;
    // scaled has no initial value, so a refusal has to end the test here, before it is read.
    ASSERT_TRUE(ScaleDecimal(decimal, scaled));
    AppendScaledDecimal(scaled, ",", scaled_text);
    EXPECT_EQ(scaled_text, c.scaled);
  }
}

// A digit on one side of the point is enough, which is why .5 and 7. parse above but a lone point
// does not. Nothing is trimmed, and the whole text has to match: 1e5 and 1,5 begin with a valid 1
// and are still refused.
TEST(ParseDecimalTest, RejectsWhatIsNotADecimal) {
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"", "empty"},       {"-", "sign alone"},     {".", "point alone"},
      {"1e5", "exponent"}, {" 1", "leading space"}, {"1 ", "trailing space"},
      {"1,5", "comma"},    {"1.2.3", "two points"}, {"--1", "two signs"},
      {"abc", "letters"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.why);
    DecimalText decimal;
    EXPECT_FALSE(ParseDecimal(b.text, decimal));
  }
}

// These texts are valid decimals, so parsing succeeds and the refusal belongs to ScaleDecimal.
// With .58075 the count is 9223372036854775807.5, whose whole part still fits in int64, so the
// limit has to hold after rounding up as well.
TEST(ScaleDecimalTest, RefusesWhatOverflows) {
  const struct {
    const char* text;
    const char* why;
  } bad[] = {
      {"922337203685477.5808", "one past INT64_MAX ten-thousandths"},
      {"922337203685477.58075", "rounds past INT64_MAX"},
      {"12345678901234567890", "twenty digits"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.why);
    DecimalText decimal;
    ASSERT_TRUE(ParseDecimal(b.text, decimal));
    std::int64_t scaled;
    EXPECT_FALSE(ScaleDecimal(decimal, scaled));
  }
}

// Scaling rounds the 15 digits, not the binary value. The double just under 1.00005 has the digits
// 1.00005000000000, an exact tie, so it scales to 10001 and gives 1,0001. AppendDecimal writes no
// exponent, so the largest double takes 309 whole digits and the smallest subnormal 338 decimals,
// 323 zeros and then 15 digits.
TEST(FifteenDigitDecimalTest, KeepsOnlyTheDigitsARealHolds) {
  const struct {
    const char* name;
    double value;
    std::string full;    // AppendDecimal
    std::string scaled;  // ScaleDecimal, then AppendScaledDecimal
  } cases[] = {
      {"DECIMAL(30,6) text SQLite kept as a real", 12345678901234567890.123456,
       "12345678901234600000", ""},
      {"1E20", 1e20, "100000000000000000000", ""},
      {"0.1+0.2", 0.1 + 0.2, "0,3", "0,3"},
      {"1.5E-5", 1.5e-5, "0,000015", "0"},
      {"just below a tie rounds as its 15 digits", std::nextafter(1.00005, 0.0), "1,00005",
       "1,0001"},
      {"16th digit rounds up", 0.1234567890123456, "0,123456789012346", "0,1235"},
      {"negative", -12.5, "-12,5", "-12,5"},
      {"negative zero", -0.0, "0", "0"},
      {"largest double", 1.7976931348623157e308, "179769313486232" + std::string(294, '0'), ""},
      {"smallest subnormal", 4.9406564584124654e-324,
       "0," + std::string(323, '0') + "494065645841247", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    char room[kFifteenDigitRoom];
    DecimalText decimal;
    ASSERT_TRUE(FifteenDigitDecimal(c.value, room, decimal));
    std::string full, scaled_text;
    AppendDecimal(decimal, ",", full);
    EXPECT_EQ(full, c.full);
    std::int64_t scaled;
    // Values too large to scale are expected to be refused, so this is no ASSERT. scaled_text then
    // stays empty, and an empty expected string means refused, as distinct from 0.
    if (ScaleDecimal(decimal, scaled)) AppendScaledDecimal(scaled, ",", scaled_text);
    EXPECT_EQ(scaled_text, c.scaled);
  }
  char room[kFifteenDigitRoom];
  DecimalText decimal;
  // Infinity and NaN have no digits to hand over, so the decimal route refuses them, where
  // AppendGeneralNumber writes INF and NAN.
  EXPECT_FALSE(FifteenDigitDecimal(kInf, room, decimal));
  EXPECT_FALSE(FifteenDigitDecimal(std::nan(""), room, decimal));
}

}  // namespace
}  // namespace tableclip
