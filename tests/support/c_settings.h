#pragma once

// The texts a test expects, as this system's text settings write them. The suite runs
// with LC_ALL=C.UTF-8 on Linux, where these change nothing; Windows reads its user's
// regional settings instead (the Windows stage runs the tests as a Japanese user, code
// page 932, and as an English one, 1252), and an exact-text test expects what that user
// gets rather than being skipped there.

#include <string>
#include <string_view>

#include "record_text/text_settings.h"

namespace tableclip::testing {

// `utf8` as an 8-bit column gives it back: through the system code page, the characters
// it lacks as '?' ("仙台" under 1252: "??").
inline std::string InCodePage(std::string_view utf8) {
  const TextSettings& settings = TextSettings::Current();
  if (settings.CodePageIsUtf8()) return std::string(utf8);
  std::string out;
  settings.AppendTransliterated(utf8, out);
  return out;
}

}  // namespace tableclip::testing
