/*
 * Feeds literal byte and code unit sequences through the conversions between UTF-8 and UTF-16 and
 * compares the results with expected text written by hand. For UTF-8 input the tables give the
 * expected UTF-16; the expected UTF-8 comes from passing that through ICU, so one table covers
 * both the decoding and the cleaning function. The appending functions start from a string holding
 * ">", which shows that they add to their target and don't replace it.
 */
#include "record_text/utf.h"

#include <gtest/gtest.h>
#include <unicode/unistr.h>

#include <string>

namespace tableclip {
namespace {

using namespace std::string_literals;

// `utf16` in UTF-8 by ICU's own conversion.
std::string IcuUtf8(const std::u16string& utf16) {
  std::string utf8;
  icu::UnicodeString(utf16.data(), static_cast<int32_t>(utf16.size())).toUTF8String(utf8);
  return utf8;
}

// Decoding to UTF-16 and keeping UTF-8 replace the same ill-formed parts.
TEST(Utf8Test, DecodesAndReplacesEachMaximalIllFormedPart) {
  // How many U+FFFD come out depends on how far a sequence could still have become valid. E3 81
  // begins a valid character, so the two bytes give one mark. In E0 80 AF the 80 can't follow E0,
  // so the three bytes give three. The s suffix on the NUL case keeps the literal from ending at
  // the NUL.
  const struct {
    const char* name;
    std::string utf8;
    std::u16string expected;
  } cases[] = {
      {"empty", "", u""},
      {"ASCII longer than a word", "customer number 1", u"customer number 1"},
      {"NUL kept", "a\0b"s, u"a\0b"s},
      {"two, three and four bytes", "\xC3\xA9\xE3\x81\x82\xF0\x9F\x98\x80", u"éあ😀"},
      {"lone continuation", "a\x80z", u"a\uFFFDz"},
      {"truncated three-byte", "\xE3\x81z", u"\uFFFDz"},
      {"overlong two-byte", "\xC0\xAF", u"\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
      {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
      {"truncated four-byte at the end", "\xF0\x9F\x98", u"\uFFFD"},
      {"invalid lead", "\xFF\xFE", u"\uFFFD\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf8ToUtf16(c.utf8), c.expected);
    std::u16string out = u">";
    AppendUtf8AsUtf16(c.utf8, out);
    EXPECT_EQ(out, u">" + c.expected);
    std::string valid = ">";
    AppendValidUtf8(c.utf8, valid);
    EXPECT_EQ(valid, ">" + IcuUtf8(c.expected));
  }
}

// ASCII is skipped in blocks of 16 bytes: one sequence at every position of texts of
// every length around those blocks.
TEST(Utf8Test, SequenceAtEachPositionOfShortTexts) {
  const struct {
    const char* name;
    std::string utf8;
    std::u16string utf16;
  } sequences[] = {
      {"two bytes", "\xC3\xA9", u"é"},
      {"three bytes", "\xE3\x81\x82", u"あ"},
      {"lowest three-byte after E0", "\xE0\xA0\x80", u"\u0800"},
      {"highest before the surrogates", "\xED\x9F\xBF", u"\uD7FF"},
      {"four bytes", "\xF0\x9F\x98\x80", u"😀"},
      {"lone continuation", "\x80", u"\uFFFD"},
      {"surrogate encoded", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
      {"overlong three-byte", "\xE0\x9F\xBF", u"\uFFFD\uFFFD\uFFFD"},
      {"three-byte cut short", "\xE3\x81", u"\uFFFD"},
      {"two-byte cut short", "\xC3", u"\uFFFD"},
      {"lowest and highest two-byte", "\xC2\x80\xDF\xBF", u"\u0080\u07FF"},
      {"overlong two-byte", "\xC1\xBF", u"\uFFFD\uFFFD"},
      {"lowest led by E1 and ED", "\xE1\x80\x80\xED\x80\x80", u"\u1000\uD000"},
      {"highest three-byte", "\xEF\xBF\xBF", u"\uFFFF"},
      {"three-byte, second byte no continuation", "\xE3\x41\x82", u"\uFFFDA\uFFFD"},
      {"three-byte, third byte no continuation", "\xEE\x81\xC3\xA9", u"\uFFFD\u00E9"},
  };
  for (const auto& q : sequences) {
    // Up to 40 letters make two whole blocks and a rest of eight, so the sequence falls inside a
    // block, across its edge and in the rest.
    for (std::size_t length = 0; length <= 40; ++length) {
      for (std::size_t at = 0; at <= length; ++at) {
        std::string utf8;
        std::u16string expected;
        for (std::size_t i = 0; i < length; ++i) {
          if (i == at) {
            utf8 += q.utf8;
            expected += q.utf16;
          }
          const char c = static_cast<char>('a' + i % 26);
          utf8 += c;
          expected += static_cast<char16_t>(c);
        }
        // The loop above ends before position `length`, so a sequence behind the last letter is
        // added here. Cut sequences then end the text with nothing after them, and at length 0 the
        // sequence is the whole text.
        if (at == length) {
          utf8 += q.utf8;
          expected += q.utf16;
        }
        SCOPED_TRACE(std::string(q.name) + " after " + std::to_string(at) + " of " +
                     std::to_string(length));
        std::u16string out = u">";
        AppendUtf8AsUtf16(utf8, out);
        EXPECT_EQ(out, u">" + expected);
        std::string valid = ">";
        AppendValidUtf8(utf8, valid);
        // The result can be longer than the input: the single byte 80 becomes the three bytes of
        // U+FFFD.
        EXPECT_EQ(valid, ">" + IcuUtf8(expected));
      }
    }
  }
  const std::string ascii(40, 'x');
  for (std::size_t length = 0; length <= 40; ++length) {
    EXPECT_EQ(Utf8ToUtf16(ascii.substr(0, length)), std::u16string(length, u'x'));
  }
}

// A surrogate without its partner becomes one U+FFFD, and the unit after it is kept: D83D followed
// by x gives EF BF BD and x.
TEST(Utf16ToUtf8Test, EncodesAndReplacesUnpairedSurrogates) {
  const struct {
    const char* name;
    std::u16string utf16;
    std::string expected;
  } cases[] = {
      {"mixed", u"aé東😀", "a\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x80"},
      {"lone high surrogate", u"\xD83Dx", "\xEF\xBF\xBDx"},
      {"lone low surrogate", u"\xDE00", "\xEF\xBF\xBD"},
      {"high at the end", u"a\xD83D", "a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Utf16ToUtf8(c.utf16), c.expected);
    std::string out = ">";
    AppendUtf16AsUtf8(c.utf16, out);
    EXPECT_EQ(out, ">" + c.expected);
  }
}

}  // namespace
}  // namespace tableclip
