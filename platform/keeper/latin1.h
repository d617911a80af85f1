#pragma once

#include <cstddef>
#include <string_view>

namespace tableclip::keeper {

// Number of bytes that ToLatin1() writes for the whole of `utf8`: one per character,
// and one per byte that does not start a well-formed UTF-8 sequence.
// Example: Latin1Size("A\xC3\xA9\xE6\x97\xA5") == 3 ("A", "é", "日").
std::size_t Latin1Size(std::string_view utf8);

// Converts UTF-8 to ISO 8859-1 from byte `*pos` of `utf8` into `out`, whole characters
// only, until the input ends or `capacity` bytes are written; advances `*pos` past what
// it read and returns the number of bytes written. A character above U+00FF, and each
// byte that does not start a well-formed sequence, becomes '?'. Control characters
// (TAB, CR, LF) pass unchanged.
// Example: "Aé日\r\n" gives "A\xE9?\r\n".
std::size_t ToLatin1(std::string_view utf8, std::size_t* pos, char* out, std::size_t capacity);

}  // namespace tableclip::keeper
