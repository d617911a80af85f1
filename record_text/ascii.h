#pragma once

// ASCII character classes and case, the same in every locale. The scanners of SQL,
// declared types, "file:" URIs and the alias file use these, never <cctype>: the
// program's locale is the user's (Qt calls setlocale at start), and there isalnum,
// isspace and toupper follow it. In a Turkish locale toupper('i') is 'i' (its capital
// has no single byte), so "integer" or "join" would no longer match their keywords; in
// a Latin-1 locale isalnum(0xE9) is true. Bytes from 0x80 up are in no class here.

#include <string_view>

namespace tableclip {

constexpr bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiAlnum(char c) { return IsAsciiAlpha(c) || IsAsciiDigit(c); }
// Space, tab, line feed, vertical tab, form feed, carriage return.
constexpr bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

constexpr char AsciiToLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
constexpr char AsciiToUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether `a` and `b` are equal once ASCII letters are folded to one case; every other
// byte must match exactly.
//   EqualsIgnoringAsciiCase("Join", "JOIN") -> true    ("é", "É") -> false
constexpr bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiToLower(a[i]) != AsciiToLower(b[i])) return false;
  }
  return true;
}

}  // namespace tableclip
