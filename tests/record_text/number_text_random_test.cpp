// The digit writers against plain formulations on random values: AppendInteger against
// std::to_string, and AppendGeneralNumber (whose common values take a path of integer
// arithmetic) against the general form built from printf's 15 significant digits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "record_text/number_text.h"

namespace tableclip {
namespace {

// The general form, plainly: 15 significant digits rounded by printf, trailing zeros
// dropped, fixed notation for decimal exponents -4 to 14, else d[.ddd]E[-]x.
std::string PlainGeneral(double value, const std::string& separator) {
  if (value == 0) return "0";
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "%.14e", value);
  std::string text = buffer;
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (exponent < -4 || exponent > 14) {
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += separator + digits.substr(1);
    return out + "E" + std::to_string(exponent);
  }
  if (exponent < 0) return out + "0" + separator + std::string(-exponent - 1, '0') + digits;
  const std::size_t whole = static_cast<std::size_t>(exponent) + 1;
  if (digits.size() <= whole) return out + digits + std::string(whole - digits.size(), '0');
  return out + digits.substr(0, whole) + separator + digits.substr(whole);
}

TEST(DigitWritersTest, IntegersAreWhatToStringWrites) {
  std::mt19937_64 random(20261221);
  std::uniform_int_distribution<int> width(0, 63);
  const std::int64_t edges[] = {0,
                                1,
                                -1,
                                9,
                                10,
                                99,
                                100,
                                -100,
                                999999,
                                1000000,
                                std::numeric_limits<std::int64_t>::max(),
                                std::numeric_limits<std::int64_t>::min()};
  for (const std::int64_t v : edges) {
    std::string out;
    AppendInteger(v, out);
    EXPECT_EQ(out, std::to_string(v));
  }
  for (int i = 0; i < 200000; ++i) {
    // Every magnitude alike, not mostly 19-digit numbers.
    const auto v = static_cast<std::int64_t>(random()) >> width(random);
    std::string out = "x";
    AppendInteger(v, out);
    ASSERT_EQ(out, "x" + std::to_string(v)) << v;
  }
}

TEST(DigitWritersTest, GeneralNumbersAreThePlainGeneralForm) {
  std::mt19937_64 random(20261221);
  std::uniform_int_distribution<std::int64_t> mantissa(0, 1000000000000000);
  std::uniform_int_distribution<int> decimals(0, 10), coin(0, 3);
  std::uniform_real_distribution<double> exponent(-30, 30);
  for (const std::string separator : {".", ",", "\xD9\xAB"}) {
    SCOPED_TRACE(separator);
    for (int i = 0; i < 100000; ++i) {
      double value;
      if (coin(random) != 0) {
        // Values typed with a few decimals, which the integer path takes.
        value = static_cast<double>(mantissa(random) >> decimals(random) * 4) /
                std::pow(10.0, decimals(random));
      } else {
        value = std::pow(10.0, exponent(random)) * (1 + static_cast<double>(random() % 1000) / 7);
      }
      if (coin(random) == 0) value = -value;
      std::string out;
      AppendGeneralNumber(value, separator, out);
      ASSERT_EQ(out, PlainGeneral(value, separator)) << std::hexfloat << value;
    }
  }
}

}  // namespace
}  // namespace tableclip
