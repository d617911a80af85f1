#include "record_text/regional_names.h"

#include <unicode/uloc.h>

#include <algorithm>
#include <initializer_list>

#include "record_text/utf.h"

namespace tableclip {

std::string LocaleOfWindowsName(std::u16string_view windows_name) {
  const std::string tag = Utf16ToUtf8(windows_name.substr(0, windows_name.find(u'_')));
  if (tag.empty()) return {};
  char id[ULOC_FULLNAME_CAPACITY] = {};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uloc_forLanguageTag(tag.c_str(), id, sizeof id, nullptr, &status);
  if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING || length <= 0) return {};
  return std::string(id, static_cast<std::size_t>(length));
}

namespace {

// The ICU letters for a run of `count` of the picture's letter `letter`, or nothing when
// `letter` is none of the picture's.
std::u16string_view IcuRun(char16_t letter, std::size_t count) {
  const auto pick = [count](std::initializer_list<std::u16string_view> by_count) {
    return *(by_count.begin() + std::min(count, by_count.size()) - 1);
  };
  switch (letter) {
    case u'd':
      return pick({u"d", u"dd", u"EEE", u"EEEE"});
    case u'M':
      return pick({u"M", u"MM", u"MMM", u"MMMM"});
    case u'y':
      return pick({u"y", u"y", u"yyyy"});
    case u'g':
      return u"G";
    case u'h':
      return pick({u"h", u"hh"});
    case u'H':
      return pick({u"H", u"HH"});
    case u'm':
      return pick({u"m", u"mm"});
    case u's':
      return pick({u"s", u"ss"});
    case u't':
      return u"a";
    default:
      return {};
  }
}

bool IsAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

}  // namespace

std::u16string IcuPatternOfPicture(std::u16string_view picture) {
  std::u16string pattern;
  // Literal text goes out quoted, each quote doubled, so that no letter in it is ICU's.
  std::u16string literal;
  const auto flush = [&] {
    if (literal.empty()) return;
    pattern += u'\'';
    for (const char16_t c : literal) pattern.append(c == u'\'' ? 2 : 1, c);
    pattern += u'\'';
    literal.clear();
  };
  for (std::size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
        literal += u'\'';
        i += 2;
        continue;
      }
      // Up to the closing quote (or the end); '' inside is a quote.
      for (++i; i < picture.size(); ++i) {
        if (picture[i] != u'\'') {
          literal += picture[i];
        } else if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
          literal += picture[++i];
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    std::size_t end = i;
    while (end < picture.size() && picture[end] == c) ++end;
    const std::u16string_view run = IcuRun(c, end - i);
    if (!run.empty()) {
      flush();
      pattern += run;
      i = end;
      continue;
    }
    if (c == u'\u202F' || c == u'\u00A0' || c == u' ') {
      flush();
      pattern += u' ';
    } else if (IsAsciiLetter(c)) {
      literal += c;
    } else {
      flush();
      pattern += c;
    }
    ++i;
  }
  flush();
  return pattern;
}

std::string CodesetOfCodePage(unsigned code_page) {
  if (code_page == 65001) return "UTF-8";
  return "windows-" + std::to_string(code_page);
}

}  // namespace tableclip
