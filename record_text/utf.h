#pragma once

// UTF-8 <-> UTF-16 for the text that crosses into and out of the program's core.
// Ill-formed UTF-8 becomes U+FFFD, one per maximal ill-formed subsequence; an unpaired
// surrogate in UTF-16 becomes U+FFFD in UTF-8.

#include <string>
#include <string_view>

namespace tableclip {

// Appends the UTF-16 form of `utf8` to `out`: "a\xFFb" appends u"a\uFFFDb".
void AppendUtf8AsUtf16(std::string_view utf8, std::u16string& out);
// The UTF-16 form of `utf8`, as AppendUtf8AsUtf16 writes it.
std::u16string Utf8ToUtf16(std::string_view utf8);
// The UTF-8 form of `utf16`; each unpaired surrogate becomes U+FFFD (EF BF BD).
std::string Utf16ToUtf8(std::u16string_view utf16);

}  // namespace tableclip
