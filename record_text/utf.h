#pragma once

// UTF-8 and UTF-16 for the text that crosses into and out of the program's core, whose
// own text is UTF-8.
// Ill-formed UTF-8 becomes U+FFFD (EF BF BD), one per maximal ill-formed subsequence
// (Unicode's recommended practice: "\xE3\x81z" is one U+FFFD then z, "\xC0\xAF" two); an
// unpaired surrogate in UTF-16 becomes U+FFFD too. Well-formed text passes unchanged, so
// a text is the same characters whichever form it was built in.

#include <string>
#include <string_view>

namespace tableclip {

// Appends `bytes` to `out` as well-formed UTF-8: "a\xFFb" appends "a\xEF\xBF\xBDb".
void AppendValidUtf8(std::string_view bytes, std::string& out);
// Appends the UTF-8 form of `utf16` to `out`; each unpaired surrogate becomes U+FFFD.
void AppendUtf16AsUtf8(std::u16string_view utf16, std::string& out);
// Appends the UTF-16 form of `utf8` to `out`: "a\xFFb" appends u"a\uFFFDb".
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);

// The UTF-16 form of `utf8`, as AppendUtf8AsUtf16 writes it.
std::u16string Utf8ToUtf16(std::string_view utf8);
// The UTF-8 form of `utf16`, as AppendUtf16AsUtf8 writes it.
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace tableclip
