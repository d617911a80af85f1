// UTF-8 to ISO 8859-1 for the STRING target.
//
// UTF-8 is read as RFC 3629 has it: 0xxxxxxx; 110xxxxx 10xxxxxx (U+0080..U+07FF);
// 1110xxxx 10xxxxxx 10xxxxxx (U+0800..U+FFFF without the surrogates D800..DFFF);
// 11110xxx 10xxxxxx 10xxxxxx 10xxxxxx (U+10000..U+10FFFF). Anything else (a stray
// continuation byte, an overlong form, a surrogate, a value past U+10FFFF, a sequence cut
// short) is bad input: its first byte alone counts as one character and becomes '?', and
// reading resumes at the next byte, so the size and the conversion always agree.
// Characters up to U+00FF are their own Latin-1 byte; the rest become '?'.
#include "platform/keeper/latin1.h"

namespace tableclip::keeper {
namespace {

constexpr char32_t kBad = 0xFFFFFFFF;

// Decodes the character at `pos`; returns its length in bytes (1 for bad input, with
// `*cp` set to kBad).
std::size_t DecodeOne(std::string_view s, std::size_t pos, char32_t* cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    *cp = b0;
    return 1;
  }
  std::size_t length;
  char32_t value;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, min = 0x10000;
  } else {
    *cp = kBad;
    return 1;
  }
  if (s.size() - pos < length) {
    *cp = kBad;
    return 1;
  }
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) {
      *cp = kBad;
      return 1;
    }
    value = (value << 6) | (byte(pos + i) & 0x3F);
  }
  if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    *cp = kBad;
    return 1;
  }
  *cp = value;
  return length;
}

}  // namespace

std::size_t Latin1Size(std::string_view utf8) {
  std::size_t size = 0;
  char32_t cp;
  for (std::size_t pos = 0; pos < utf8.size(); pos += DecodeOne(utf8, pos, &cp)) ++size;
  return size;
}

std::size_t ToLatin1(std::string_view utf8, std::size_t* pos, char* out, std::size_t capacity) {
  std::size_t written = 0;
  char32_t cp;
  while (*pos < utf8.size() && written < capacity) {
    *pos += DecodeOne(utf8, *pos, &cp);
    out[written++] = cp <= 0xFF ? static_cast<char>(cp) : '?';
  }
  return written;
}

}  // namespace tableclip::keeper
