#pragma once

// The system code page: 8-bit text to Unicode (appended as UTF-8) and back through one
// ICU converter, opened once. UTF-8 needs no converter at all, and in a code page that
// keeps ASCII as it is, all-ASCII text skips the converter too.
// Safe to use from several threads: the calls that need the converter take turns, as the
// converter and the scratch buffers are shared by all of them.

#include <mutex>
#include <string>
#include <string_view>

struct UConverter;

namespace tableclip {

class CodePage {
 public:
  // Opens the code page named `codeset` as the environment names it ("eucJP", "SJIS",
  // "UTF-8"). An empty name or one that ICU does not know gives UTF-8. Throws
  // std::runtime_error when ICU cannot name a converter it opened.
  explicit CodePage(std::string_view codeset);
  ~CodePage();
  CodePage(const CodePage&) = delete;
  CodePage& operator=(const CodePage&) = delete;

  // The code page's preferred name ("UTF-8", "EUC-JP", "Shift_JIS", "ISO-8859-15").
  const std::string& Name() const { return name_; }
  // True for UTF-8, which both conversions below merely decode.
  bool IsUtf8() const { return converter_ == nullptr; }

  // Appends `bytes` widened to Unicode, in UTF-8. Bytes that do not form a character of
  // the code page become U+FFFD. Throws std::runtime_error when the converter fails.
  void AppendWidened(std::string_view bytes, std::string& out) const;
  // Appends the UTF-8 text `utf8` as it reads once converted to the code page: characters
  // the code page lacks become '?' ("山並" in Latin-1 -> "??"), then the bytes are widened
  // back. Throws
  // std::runtime_error when the converter fails.
  void AppendTransliterated(std::string_view utf8, std::string& out) const;

 private:
  // Appends `bytes` decoded as UTF-8 when that is what both conversions come to: the code
  // page is UTF-8, or keeps ASCII and the bytes are all ASCII. False, appending nothing,
  // when the converter is needed.
  bool AppendWithoutConverter(std::string_view bytes, std::string& out) const;

  // AppendWidened's work once the converter is needed; `mutex_` is held.
  void Widen(std::string_view bytes, std::string& out) const;

  mutable std::mutex mutex_;
  UConverter* converter_ = nullptr;  // null for UTF-8
  bool keeps_ascii_ = false;
  std::string name_ = "UTF-8";
  mutable std::u16string wide_;
  mutable std::string narrow_;
};

}  // namespace tableclip
