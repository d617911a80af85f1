/*
 * Checks the conversion from UTF-8 to Latin-1 on well-formed and on broken input. Each table row
 * is measured with Latin1Size and then converted piece by piece through Convert; both the size and
 * the joined text must match the expected bytes.
 */
#include "platform/keeper/latin1.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace tableclip::keeper {
namespace {

std::string Convert(std::string_view utf8, std::size_t capacity) {
  std::string out, chunk(capacity, '\0');
  std::size_t position = 0;
  while (position < utf8.size()) {
    // ToLatin1 moves position past what it consumed, so the loop ends only if each call makes
    // progress, even with room for one byte.
    out.append(chunk.data(), ToLatin1(utf8, &position, chunk.data(), capacity));
  }
  return out;
}

TEST(Latin1Test, ConvertsWholeCharactersInAnyChunkSize) {
  const struct {
    const char* name;
    std::string_view utf8;
    std::string_view latin1;
  } cases[] = {
      {"ascii and controls", "a\tb\r\n\"c\"", "a\tb\r\n\"c\""},
      {"Latin-1 range", "\xC3\xA9\xC2\xA0\xC3\xBF", "\xE9\xA0\xFF"},
      {"beyond Latin-1", "\xE6\x97\xA5\xE6\x9C\xAC x \xF0\x9F\x98\x80", "?? x ?"},
      {"ideographic space", "\xE3\x80\x80", "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Latin1Size(c.utf8), c.latin1.size());
    for (std::size_t capacity : {1, 2, 3, 64}) EXPECT_EQ(Convert(c.utf8, capacity), c.latin1);
  }
}

TEST(Latin1Test, BadInputGivesOneQuestionMarkPerByte) {
  // The last row spells b as \x62 because a plain b after \x97 would be read as one more hex
  // digit.
  const struct {
    const char* name;
    std::string_view utf8;
    std::string_view latin1;
  } bad[] = {
      {"stray continuation byte", "a\x80z", "a?z"},
      {"overlong slash", "\xC0\xAF", "??"},
      {"surrogate", "\xED\xA0\x80", "???"},
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"cut short at the end", "a\xE6\x97", "a??"},
      {"cut short by a new character", "\xE6\x97\x62", "??b"},  // \x62 is "b"
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Latin1Size(c.utf8), c.latin1.size());
    for (std::size_t capacity : {1, 64}) EXPECT_EQ(Convert(c.utf8, capacity), c.latin1);
  }
}

}  // namespace
}  // namespace tableclip::keeper
