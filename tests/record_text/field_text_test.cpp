/*
 * Checks the text shown for a stored database value, given the kind of its field and the locale
 * settings. Most tests build a table of cases and pass each value through Text, which calls
 * AppendFieldText and returns what was appended. The fixture holds settings for four locales, so
 * the same value can be checked under different separators, date orders and character sets. A rule
 * runs through all the tables: a value that its field's kind cannot read is shown as stored, not
 * reported as an error.
 */
#include "record_text/field_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <string>

#include "platform/sqlite/sqlite_text.h"

namespace tableclip {
namespace {

using namespace std::literals;
using Kind = FieldKind;
using V = StoredValue;

// The null test walks this list, so a kind missing here is not covered by it.
constexpr FieldKind kAllKinds[] = {
    Kind::kString,  Kind::kWideString, Kind::kSmallInt, Kind::kWord,   Kind::kInteger,
    Kind::kAutoInc, Kind::kLongWord,   Kind::kLargeInt, Kind::kFloat,  Kind::kCurrency,
    Kind::kSingle,  Kind::kExtended,   Kind::kBcd,      Kind::kFmtBcd, Kind::kBoolean,
    Kind::kDate,    Kind::kTime,       Kind::kDateTime, Kind::kMemo,   Kind::kFmtMemo,
    Kind::kBlob,    Kind::kGraphic,    Kind::kWideMemo, Kind::kBytes,  Kind::kVarBytes,
};

// `expected` is UTF-8 whatever character set the settings name, because AppendFieldText writes
// UTF-8 in each case below.
struct Case {
  const char* name;
  FieldKind kind;
  StoredValue value;
  std::string expected;
};

// A real comes from SQLite, which renders it when its field's kind cannot read it.
std::string Text(FieldKind kind, StoredValue value, const TextSettings& settings) {
  // `value` is a copy, so setting the renderer leaves the caller's case unchanged. It is needed
  // for results such as "1.5" in an integer field, where SQLite's own form of the number is
  // expected.
  if (value.storage == StoredValue::Storage::kReal) value.real_text = AppendSqliteRealText;
  std::string out;
  AppendFieldText(kind, value, settings, out);
  return out;
}

// Each case's text under `settings`; a failure names its case.
void ExpectTexts(std::span<const Case> cases, const TextSettings& settings) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.kind, c.value, settings), c.expected);
  }
}

// GoogleTest builds a new fixture for each test, so the settings are created afresh and no test
// can affect another through them.
class FieldTextTest : public ::testing::Test {
 protected:
  std::unique_ptr<TextSettings> root_ = TextSettings::ForLocales("C", "C", "C");
  std::unique_ptr<TextSettings> german_ =
      TextSettings::ForLocales("de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8");
  std::unique_ptr<TextSettings> japanese_ =
      TextSettings::ForLocales("ja_JP.UTF-8", "ja_JP.UTF-8", "ja_JP.UTF-8");
  // Differs from japanese_ only in the character set, so a different result between the two comes
  // from the conversion of 8-bit text.
  std::unique_ptr<TextSettings> euc_jp_ =
      TextSettings::ForLocales("ja_JP.eucJP", "ja_JP.eucJP", "ja_JP.eucJP");
};

TEST_F(FieldTextTest, NullIsEmptyInEveryKind) {
  for (const FieldKind kind : kAllKinds) {
    SCOPED_TRACE(static_cast<int>(kind));
    // Starting with text in the buffer shows two things at once: a null adds nothing, and the
    // function appends without clearing what the caller already had.
    std::string out = "kept";
    AppendFieldText(kind, V::Null(), *root_, out);
    EXPECT_EQ(out, "kept");
  }
}

// The large values guard against a detour through double: 2^53+1 would come back as
// 9007199254740992. INT64_MIN guards against negating the value to print its digits, as its
// positive counterpart does not fit in 64 bits.
TEST_F(FieldTextTest, Integers) {
  const Case cases[] = {
      {"small int", Kind::kSmallInt, V::Integer(-32768), "-32768"},
      {"word", Kind::kWord, V::Integer(65535), "65535"},
      {"integer", Kind::kInteger, V::Integer(1234567), "1234567"},
      {"auto-increment", Kind::kAutoInc, V::Integer(7), "7"},
      {"long word", Kind::kLongWord, V::Integer(4294967295), "4294967295"},
      {"INT64_MAX", Kind::kLargeInt, V::Integer(INT64_MAX), "9223372036854775807"},
      {"INT64_MIN", Kind::kLargeInt, V::Integer(INT64_MIN), "-9223372036854775808"},
      {"2^53+1", Kind::kLargeInt, V::Integer((std::int64_t{1} << 53) + 1), "9007199254740993"},
      {"text abc as stored", Kind::kInteger, V::Text("abc"), "abc"},
      {"real as SQLite writes it", Kind::kInteger, V::Real(1.5), "1.5"},
      {"whole real keeps .0", Kind::kLargeInt, V::Real(3.0), "3.0"},
      {"blob decoded as UTF-8", Kind::kSmallInt, V::Blob("\xE5\x80\xA4"), "値"},
  };
  ExpectTexts(cases, *root_);
}

// Floats are rounded to 15 significant digits and then lose their trailing zeros. Plain notation
// holds from 0.0001 up to below 1E15. The choice is made after rounding: 999999999999999.9 has 16
// digits, rounds up to 10^15 and so prints as 1E15. A single is first narrowed to float, which is
// why 0.1 shows digits of the float's error. The locale changes the decimal separator only; no
// thousands separators are added, even in German.
TEST_F(FieldTextTest, FloatsUnderRootAndGermanSeparators) {
  const struct {
    const char* name;
    FieldKind kind;
    StoredValue value;
    std::string root;
    std::string german;
  } cases[] = {
      {"1E20", Kind::kFloat, V::Real(1e20), "1E20", "1E20"},
      {"1.5E-5", Kind::kFloat, V::Real(1.5e-5), "1.5E-5", "1,5E-5"},
      {"0.0001", Kind::kFloat, V::Real(0.0001), "0.0001", "0,0001"},
      {"0.00001", Kind::kFloat, V::Real(0.00001), "1E-5", "1E-5"},
      {"15 digits", Kind::kFloat, V::Real(123456789012345.0), "123456789012345", "123456789012345"},
      {"1E15", Kind::kExtended, V::Real(1e15), "1E15", "1E15"},
      {"rounds to 1E15", Kind::kFloat, V::Real(999999999999999.9), "1E15", "1E15"},
      {"0.1+0.2", Kind::kFloat, V::Real(0.1 + 0.2), "0.3", "0,3"},
      {"-0.5", Kind::kFloat, V::Real(-0.5), "-0.5", "-0,5"},
      {"zero", Kind::kFloat, V::Real(0.0), "0", "0"},
      {"negative zero", Kind::kFloat, V::Real(-0.0), "0", "0"},
      {"1/3", Kind::kFloat, V::Real(1.0 / 3), "0.333333333333333", "0,333333333333333"},
      {"infinity", Kind::kFloat, V::Real(std::numeric_limits<double>::infinity()), "INF", "INF"},
      {"integer storage", Kind::kFloat, V::Integer(42), "42", "42"},
      {"single rounds to float", Kind::kSingle, V::Real(0.1), "0.100000001490116",
       "0,100000001490116"},
      {"single whole", Kind::kSingle, V::Real(3.0), "3", "3"},
      {"currency to four decimals", Kind::kCurrency, V::Real(1234.56785), "1234.5679", "1234,5679"},
      {"currency whole", Kind::kCurrency, V::Integer(-250), "-250", "-250"},
      {"text as stored", Kind::kFloat, V::Text("n/a"), "n/a", "n/a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.kind, c.value, *root_), c.root);
    EXPECT_EQ(Text(c.kind, c.value, *german_), c.german);
  }
}

// The German settings make a converted number easy to tell from one shown as stored: the first has
// a decimal comma, the second keeps its point, as in "1.0e+20". Stored text must use a point, so
// "12,5" is no decimal and passes through unchanged.
TEST_F(FieldTextTest, Decimals) {
  // A kBcd value is rounded to four decimals, halves away from zero, and must fit in 64 bits once
  // scaled by 10000. The largest is therefore 922337203685477.5807, and 922337203685478 is shown
  // as stored. Reals are first taken to 15 digits: the double just below 1.00005 becomes 1.00005
  // again and rounds up to 1,0001. kFmtBcd has neither limit for text, and keeps all 51 digits of
  // the long case. A result of zero loses its minus sign.
  const Case cases[] = {
      {"BCD text trailing zeros", Kind::kBcd, V::Text("12.34500"), "12,345"},
      {"BCD text rounded half away", Kind::kBcd, V::Text("-0.00005"), "-0,0001"},
      {"BCD text rounded to zero", Kind::kBcd, V::Text("-0.00004"), "0"},
      {"BCD real", Kind::kBcd, V::Real(0.1 + 0.2), "0,3"},
      {"BCD real rounded", Kind::kBcd, V::Real(2.71828), "2,7183"},
      {"BCD real just below a tie rounds as its 15 digits", Kind::kBcd,
       V::Real(std::nextafter(1.00005, 0.0)), "1,0001"},
      {"BCD integer", Kind::kBcd, V::Integer(-42), "-42"},
      {"BCD never an exponent", Kind::kBcd, V::Real(1e14), "100000000000000"},
      {"BCD largest", Kind::kBcd, V::Text("922337203685477.5807"), "922337203685477,5807"},
      {"BCD text too big", Kind::kBcd, V::Text("922337203685478"), "922337203685478"},
      {"BCD integer too big", Kind::kBcd, V::Integer(INT64_MAX), "9223372036854775807"},
      {"BCD real too big", Kind::kBcd, V::Real(1e20), "1.0e+20"},
      {"BCD not a decimal", Kind::kBcd, V::Text("12,5"), "12,5"},
      {"BCD exponent text", Kind::kBcd, V::Text("1e3"), "1e3"},
      {"formatted BCD full text", Kind::kFmtBcd, V::Text("-00012.3400"), "-12,34"},
      {"formatted BCD long", Kind::kFmtBcd,
       V::Text("123456789012345678901234567890.000000000000000000001"),
       "123456789012345678901234567890,000000000000000000001"},
      {"formatted BCD negative zero", Kind::kFmtBcd, V::Text("-0.00"), "0"},
      {"formatted BCD fraction only", Kind::kFmtBcd, V::Text(".250"), "0,25"},
      {"formatted BCD integer", Kind::kFmtBcd, V::Integer(-9007199254740993), "-9007199254740993"},
      {"formatted BCD real, its 15 digits", Kind::kFmtBcd, V::Real(0.1 + 0.2), "0,3"},
      {"formatted BCD real, no digits it never held", Kind::kFmtBcd,
       V::Real(12345678901234567890.123456), "12345678901234600000"},
      {"formatted BCD real, no exponent", Kind::kFmtBcd, V::Real(1.5e-5), "0,000015"},
      {"formatted BCD not a decimal", Kind::kFmtBcd, V::Text("about 5"), "about 5"},
  };
  ExpectTexts(cases, *german_);
}

// Only the integers 0 and 1 and the words true and false, in any case, are read as booleans. The
// type counts as well as the value: integer 1 gives True, but the text "1" and the real 1.0 are
// shown as stored.
TEST_F(FieldTextTest, Booleans) {
  const Case cases[] = {
      {"1", Kind::kBoolean, V::Integer(1), "True"},
      {"0", Kind::kBoolean, V::Integer(0), "False"},
      {"true", Kind::kBoolean, V::Text("true"), "True"},
      {"FALSE", Kind::kBoolean, V::Text("FALSE"), "False"},
      {"TrUe", Kind::kBoolean, V::Text("TrUe"), "True"},
      {"2 as stored", Kind::kBoolean, V::Integer(2), "2"},
      {"yes as stored", Kind::kBoolean, V::Text("yes"), "yes"},
      {"text 1 as stored", Kind::kBoolean, V::Text("1"), "1"},
      {"real as stored", Kind::kBoolean, V::Real(1.0), "1.0"},
  };
  ExpectTexts(cases, *root_);
}

// Missing seconds are shown as 00 and fractions are cut off, not rounded: 19:05:09.875 stays at
// 09. In a date-time, a time of exactly midnight is left out, whether it was stored or absent, but
// a single second past midnight brings it back. Years are not padded, so year 1 appears as 1 in
// all three locales.
TEST_F(FieldTextTest, DatesAndTimesInThreeLocales) {
  const struct {
    const char* name;
    FieldKind kind;
    const char* stored;
    std::string japanese;
    std::string root;
    std::string german;
  } cases[] = {
      {"date", Kind::kDate, "2026-12-21", "2026/12/21", "2026-12-21", "21.12.2026"},
      {"leap day", Kind::kDate, "2024-02-29", "2024/02/29", "2024-02-29", "29.02.2024"},
      {"first year", Kind::kDate, "0001-01-01", "1/01/01", "1-01-01", "01.01.1"},
      {"time", Kind::kTime, "07:05:09", "7:05:09", "07:05:09", "07:05:09"},
      {"time without seconds", Kind::kTime, "23:59", "23:59:00", "23:59:00", "23:59:00"},
      {"fraction dropped", Kind::kTime, "19:05:09.875", "19:05:09", "19:05:09", "19:05:09"},
      {"date-time", Kind::kDateTime, "2026-12-21 07:05:09", "2026/12/21 7:05:09",
       "2026-12-21 07:05:09", "21.12.2026 07:05:09"},
      {"date-time with T", Kind::kDateTime, "2026-12-21T19:05", "2026/12/21 19:05:00",
       "2026-12-21 19:05:00", "21.12.2026 19:05:00"},
      {"midnight shows the date alone", Kind::kDateTime, "2026-12-21 00:00:00.000", "2026/12/21",
       "2026-12-21", "21.12.2026"},
      {"one second past midnight", Kind::kDateTime, "2026-12-21 00:00:01", "2026/12/21 0:00:01",
       "2026-12-21 00:00:01", "21.12.2026 00:00:01"},
      {"date alone in a date-time", Kind::kDateTime, "2026-12-21", "2026/12/21", "2026-12-21",
       "21.12.2026"},
      {"date-time with T and seconds", Kind::kDateTime, "0999-01-02T23:59:59", "999/01/02 23:59:59",
       "999-01-02 23:59:59", "02.01.999 23:59:59"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.kind, V::Text(c.stored), *japanese_), c.japanese);
    EXPECT_EQ(Text(c.kind, V::Text(c.stored), *root_), c.root);
    EXPECT_EQ(Text(c.kind, V::Text(c.stored), *german_), c.german);
  }
  // English is checked apart from the table because it adds the twelve-hour clock: 19:05:09
  // becomes 7:05:09 PM.
  const auto english = TextSettings::ForLocales("en_US.UTF-8", "en_US.UTF-8", "en_US.UTF-8");
  EXPECT_EQ(Text(Kind::kDateTime, V::Text("2026-12-21 19:05:09"), *english),
            "12/21/2026 7:05:09 PM");
}

// Parsing is strict: fixed digit counts, real calendar days, and nothing left over at the end. The
// Japanese settings help to expose a date accepted by mistake, because its dashes would come out
// as slashes. Several faults appear both with and without seconds, so that each length of
// date-time is tried.
TEST_F(FieldTextTest, MalformedDatesAndTimesAreShownAsStored) {
  const struct {
    FieldKind kind;
    const char* stored;
    const char* why;
  } bad[] = {
      {Kind::kDate, "2023-02-29", "no leap day in 2023"},
      {Kind::kDate, "2026-13-01", "month 13"},
      {Kind::kDate, "2026-04-31", "April has 30 days"},
      {Kind::kDate, "0000-01-01", "year 0"},
      {Kind::kDate, "2026-1-05", "one-digit month"},
      {Kind::kDate, "2026/12/21", "slashes"},
      {Kind::kDate, "2026-12-21 ", "trailing space"},
      {Kind::kDate, "2026-12-21 07:05", "a time in a date field"},
      {Kind::kDate, "", "empty text"},
      {Kind::kTime, "24:00:00", "hour 24"},
      {Kind::kTime, "12:60", "minute 60"},
      {Kind::kTime, "12:00:60", "second 60"},
      {Kind::kTime, "7:05:09", "one-digit hour"},
      {Kind::kTime, "12:00:00.", "point without fraction"},
      {Kind::kTime, "12", "hour alone"},
      {Kind::kDateTime, "2026-12-21X07:05", "unknown separator"},
      {Kind::kDateTime, "2026-12-21 ", "separator without a time"},
      {Kind::kDateTime, "2026-12-21 07:05Z", "time zone"},
      {Kind::kDateTime, "2026-02-30 07:05", "February 30"},
      {Kind::kDateTime, "2023-02-29 07:05:09", "no leap day in 2023, with seconds"},
      {Kind::kDateTime, "0000-12-21 07:05:09", "year 0, with seconds"},
      {Kind::kDateTime, "2026-12-21 24:00:00", "hour 24, with seconds"},
      {Kind::kDateTime, "2026-12-21 07:60:09", "minute 60, with seconds"},
      {Kind::kDateTime, "2026-12-21 07:05:60", "second 60"},
      {Kind::kDateTime, "2026-12-21 07:05:0x", "letter in the seconds"},
      {Kind::kDateTime, "2026-12-21 07-05:09", "dash in the time"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.why);
    std::string expected;
    for (const char* p = b.stored; *p; ++p) expected += static_cast<char>(*p);
    EXPECT_EQ(Text(b.kind, V::Text(b.stored), *japanese_), expected);
  }
  // Only text is parsed as a date. The blob holds a well-formed date, yet it keeps its dashes
  // instead of becoming 2026/12/21.
  const Case cases[] = {
      {"real in a date field", Kind::kDate, V::Real(2461395.5), "2461395.5"},
      {"integer in a time field", Kind::kTime, V::Integer(3600), "3600"},
      {"blob in a date-time field", Kind::kDateTime, V::Blob("2026-12-21"), "2026-12-21"},
  };
  ExpectTexts(cases, *japanese_);
}

// Under the "C" settings 8-bit text keeps its non-ASCII characters, and blobs are read as UTF-8. A
// byte that is not valid UTF-8 becomes U+FFFD while its neighbours survive. Line ends, tabs and
// NUL bytes pass through unchanged. The NUL case needs the sv and s literals, because a plain C
// string would end at the a.
TEST_F(FieldTextTest, Strings) {
  const Case cases[] = {
      {"8-bit text", Kind::kString, V::Text("Kaiser Str. 5"), "Kaiser Str. 5"},
      {"Japanese", Kind::kString, V::Text("東京都　港区"), "東京都　港区"},
      {"ill-formed UTF-8", Kind::kString, V::Text("a\xFFz"), "a\uFFFDz"},
      {"memo with CR LF", Kind::kMemo, V::Text("line 1\r\nline 2"), "line 1\r\nline 2"},
      {"formatted memo", Kind::kFmtMemo, V::Blob("x\ty"), "x\ty"},
      {"NUL kept", Kind::kMemo, V::Text("a\0b"sv), "a\0b"s},
      {"wide string", Kind::kWideString, V::Text("ｶﾅ 😀"), "ｶﾅ 😀"},
      {"wide memo", Kind::kWideMemo, V::Text("a\r\nb"), "a\r\nb"},
      {"integer in a string field", Kind::kString, V::Integer(-7), "-7"},
      {"real in a memo field", Kind::kMemo, V::Real(2.0), "2.0"},
      {"real in a wide field", Kind::kWideString, V::Real(1e20), "1.0e+20"},
      {"blob", Kind::kBlob, V::Blob("\xC3\xA9t\xC3\xA9"), "été"},
      {"graphic", Kind::kGraphic, V::Blob("GIF89a"), "GIF89a"},
      {"integer in a blob field", Kind::kBlob, V::Integer(5), "5"},
  };
  ExpectTexts(cases, *root_);
}

TEST_F(FieldTextTest, EightBitTextThroughEucJpAndUtf8) {
  const struct {
    const char* name;
    FieldKind kind;
    StoredValue value;
    std::string euc_jp;
    std::string utf8;
  } cases[] = {
      {"blob widened", Kind::kBlob, V::Blob("\xC6\xFC\xCB\xDC"), "日本",
       "\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"ASCII blob", Kind::kGraphic, V::Blob("abc"), "abc", "abc"},
      {"string transliterated", Kind::kString, V::Text("日本 ｶﾅ"), "日本 ｶﾅ", "日本 ｶﾅ"},
      {"memo with CR LF", Kind::kMemo, V::Text("一\r\n二"), "一\r\n二", "一\r\n二"},
      {"character EUC-JP lacks", Kind::kMemo, V::Text("한국"), "??", "한국"},
      {"wide string untouched", Kind::kWideString, V::Text("한국"), "한국", "한국"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.kind, c.value, *euc_jp_), c.euc_jp);
    EXPECT_EQ(Text(c.kind, c.value, *japanese_), c.utf8);
  }
}

TEST_F(FieldTextTest, CharacterTheCodePageLacksIsAQuestionMark) {
  // Only the third locale is named, and it alone decides the character set for 8-bit text.
  const auto latin1 = TextSettings::ForLocales("", "", "en_US.ISO-8859-1");
  // One question mark stands for each missing character, not for each byte: eight kanji give eight
  // marks, though they take 24 bytes in UTF-8. Blobs go the other way. E5 B1 B1 would be one kanji
  // in UTF-8, but in Latin-1 each byte is a character of its own, so nothing is replaced.
  const Case cases[] = {
      {"kanji in Latin-1", Kind::kString, V::Text("山並商事株式会社"), "????????"},
      {"what Latin-1 has is kept", Kind::kMemo, V::Text("Café 山"), "Café ?"},
      {"blob bytes are all Latin-1", Kind::kBlob, V::Blob("\xE5\xB1\xB1"), "\u00E5\u00B1\u00B1"},
  };
  ExpectTexts(cases, *latin1);
}

// The bytes are read as UTF-16 with the low byte first, so 42 30 is U+3042 and the text "abcd"
// becomes U+6261 and U+6463. A single byte at the end forms no unit and is dropped, which leaves a
// one-byte value empty. The units D83D and DE00 combine into U+1F600, while D83D followed by an
// ordinary x becomes U+FFFD and the x is kept. An integer has no bytes to read this way and is
// shown as its digits.
TEST_F(FieldTextTest, Bytes) {
  const Case cases[] = {
      {"first byte low", Kind::kBytes, V::Blob("\x41\x00\x42\x30"sv), "A\u3042"},
      {"odd last byte dropped", Kind::kVarBytes, V::Blob("\x41\x00\x42"sv), "A"},
      {"one byte", Kind::kBytes, V::Blob("\x41"), ""},
      {"text bytes", Kind::kVarBytes, V::Text("abcd"), "\u6261\u6463"},
      {"surrogate pair", Kind::kBytes, V::Blob("\x3D\xD8\x00\xDE"sv), "\U0001F600"},
      {"lone surrogate replaced", Kind::kBytes, V::Blob("\x3D\xD8x\x00"sv), "\uFFFDx"},
      {"integer as stored", Kind::kBytes, V::Integer(12), "12"},
  };
  ExpectTexts(cases, *root_);
}

}  // namespace
}  // namespace tableclip
