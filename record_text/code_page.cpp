#include "record_text/code_page.h"

// A code page "keeps ASCII" when bytes 0x00-0x7F and U+0000-U+007F convert to each other
// unchanged and the converter holds no shift state; text made only of such bytes is then
// widened (or transliterated) one byte to one code unit without asking the converter.

#include <unicode/ucnv.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "record_text/icu_status.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

bool IsAscii(std::string_view bytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t i = 0;
  std::uint64_t any = 0;
  for (; i + 8 <= bytes.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, s + i, 8);
    any |= word;
  }
  for (; i < bytes.size(); ++i) any |= s[i];
  return (any & 0x8080808080808080ull) == 0;
}

bool KeepsAscii(UConverter* converter) {
  switch (ucnv_getType(converter)) {
    case UCNV_SBCS:
    case UCNV_MBCS:
    case UCNV_LATIN_1:
    case UCNV_US_ASCII:
      break;
    default:
      return false;
  }
  char bytes[128];
  UChar units[128];
  for (int i = 0; i < 128; ++i) {
    bytes[i] = static_cast<char>(i);
    units[i] = static_cast<UChar>(i);
  }
  UChar wide[129];
  char narrow[129];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t wide_length = ucnv_toUChars(converter, wide, 129, bytes, 128, &status);
  const int32_t narrow_length = ucnv_fromUChars(converter, narrow, 129, units, 128, &status);
  return U_SUCCESS(status) && wide_length == 128 && narrow_length == 128 &&
         std::memcmp(wide, units, sizeof units) == 0 && std::memcmp(narrow, bytes, 128) == 0;
}

}  // namespace

CodePage::CodePage(std::string_view codeset) {
  if (codeset.empty()) return;
  UErrorCode status = U_ZERO_ERROR;
  // Owned here until the constructor can no longer throw: the destructor of a
  // constructor that throws does not run.
  std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(
      ucnv_open(std::string(codeset).c_str(), &status), &ucnv_close);
  if (U_FAILURE(status) || ucnv_getType(converter.get()) == UCNV_UTF8) return;
  const char* name = ucnv_getName(converter.get(), &status);
  CheckIcuStatus(status, "code page name");
  const char* standard = ucnv_getStandardName(name, "MIME", &status);
  if (standard == nullptr) standard = ucnv_getStandardName(name, "IANA", &status);
  name_ = standard != nullptr ? standard : name;
  // A character the code page lacks becomes '?', as the other platform's conversion writes
  // it; ICU's own substitute is often the invisible SUB control (U+001A), which also makes
  // a field need quotes.
  ucnv_setSubstString(converter.get(), u"?", 1, &status);
  CheckIcuStatus(status, "code page substitute");
  keeps_ascii_ = KeepsAscii(converter.get());
  converter_ = converter.release();
}

CodePage::~CodePage() {
  if (converter_ != nullptr) ucnv_close(converter_);
}

bool CodePage::AppendWithoutConverter(std::string_view bytes, std::string& out) const {
  if (converter_ != nullptr && !(keeps_ascii_ && IsAscii(bytes))) return false;
  // ASCII reads the same in UTF-8.
  AppendValidUtf8(bytes, out);
  return true;
}

void CodePage::AppendWidened(std::string_view bytes, std::string& out) const {
  if (AppendWithoutConverter(bytes, out)) return;
  std::lock_guard lock(mutex_);
  Widen(bytes, out);
}

void CodePage::Widen(std::string_view bytes, std::string& out) const {
  // One byte rarely gives more than one code unit; the retry covers the code pages where
  // it does.
  std::size_t room = 2 * bytes.size() + 1;
  for (;;) {
    wide_.resize(room);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter_, reinterpret_cast<UChar*>(wide_.data()),
                                         static_cast<int32_t>(room), bytes.data(),
                                         static_cast<int32_t>(bytes.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      room = static_cast<std::size_t>(length) + 1;
      continue;
    }
    CheckIcuStatus(status, "widening text");
    AppendUtf16AsUtf8(std::u16string_view(wide_.data(), static_cast<std::size_t>(length)), out);
    return;
  }
}

void CodePage::AppendTransliterated(std::string_view utf8, std::string& out) const {
  if (AppendWithoutConverter(utf8, out)) return;
  std::lock_guard lock(mutex_);
  wide_.clear();
  AppendUtf8AsUtf16(utf8, wide_);
  const int32_t room = UCNV_GET_MAX_BYTES_FOR_STRING(static_cast<int32_t>(wide_.size()),
                                                     ucnv_getMaxCharSize(converter_));
  narrow_.resize(static_cast<std::size_t>(room));
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = ucnv_fromUChars(converter_, narrow_.data(), room,
                                         reinterpret_cast<const UChar*>(wide_.data()),
                                         static_cast<int32_t>(wide_.size()), &status);
  CheckIcuStatus(status, "converting text to the code page");
  const std::string_view narrow(narrow_.data(), static_cast<std::size_t>(length));
  if (!AppendWithoutConverter(narrow, out)) Widen(narrow, out);
}

}  // namespace tableclip
