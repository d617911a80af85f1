#pragma once

// The one way a fuzz target reports a broken rule: the rule and the input's reading on
// stderr, then abort, which libFuzzer and the corpus runner both record as a failure.

#include <cstdio>
#include <cstdlib>
#include <string>

namespace tableclip::fuzz {

// `detail` with control characters other than LF written as \xNN, so that a NUL or CR in
// the input shows in the report.
inline std::string Printable(const std::string& detail) {
  std::string text;
  for (const char c : detail) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\n') || byte == 0x7F) {
      static constexpr char kHex[] = "0123456789ABCDEF";
      text += "\\x";
      text += kHex[byte >> 4];
      text += kHex[byte & 15];
    } else {
      text += c;
    }
  }
  return text;
}

[[noreturn]] inline void Fail(const char* rule, const std::string& detail) {
  std::fprintf(stderr, "broken rule: %s\n%s\n", rule, Printable(detail).c_str());
  std::abort();
}

inline void Check(bool holds, const char* rule, const std::string& detail = {}) {
  if (!holds) Fail(rule, detail);
}

}  // namespace tableclip::fuzz
