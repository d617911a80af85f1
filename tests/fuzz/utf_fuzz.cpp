// The UTF-8 and UTF-16 conversions against ICU's: any bytes made well-formed UTF-8 or
// UTF-16 with one U+FFFD per maximal ill-formed subsequence, any code units made UTF-8
// with one U+FFFD per unpaired surrogate, exactly as ICU's converters with U+FFFD as
// their substitute write them.

#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

using fuzz::Check;

std::u16string IcuUtf16(std::string_view bytes) {
  std::u16string out(bytes.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, bytes.data(), static_cast<int32_t>(bytes.size()), 0xFFFD, nullptr,
                       &status);
  Check(U_SUCCESS(status), "ICU widens any bytes", u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string IcuUtf8(std::u16string_view units) {
  std::string out(3 * units.size() + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(units.data()),
                     static_cast<int32_t>(units.size()), 0xFFFD, nullptr, &status);
  Check(U_SUCCESS(status), "ICU narrows any code units", u_errorName(status));
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    text += kHex[b >> 4];
    text += kHex[b & 15];
    text += ' ';
  }
  return text;
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string detail = "bytes " + Hex(bytes);

  const std::u16string icu_wide = IcuUtf16(bytes);
  const std::string icu_valid = IcuUtf8(icu_wide);
  std::string valid = "kept";
  AppendValidUtf8(bytes, valid);
  Check(valid == "kept" + icu_valid, "AppendValidUtf8 writes what ICU writes",
        detail + "\ngot:  " + Hex(valid.substr(4)) + "\nwant: " + Hex(icu_valid));
  std::u16string wide = u"kept";
  AppendUtf8AsUtf16(bytes, wide);
  Check(wide == u"kept" + icu_wide, "AppendUtf8AsUtf16 writes what ICU writes", detail);

  // The bytes as UTF-16 code units, the first byte of each pair the low one.
  std::u16string units(size / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i) {
    units[i] = static_cast<char16_t>(data[2 * i] | data[2 * i + 1] << 8);
  }
  std::string narrow = "kept";
  AppendUtf16AsUtf8(units, narrow);
  const std::string icu_narrow = IcuUtf8(units);
  Check(narrow == "kept" + icu_narrow, "AppendUtf16AsUtf8 writes what ICU writes",
        detail + "\ngot:  " + Hex(narrow.substr(4)) + "\nwant: " + Hex(icu_narrow));
  Check(Utf16ToUtf8(Utf8ToUtf16(icu_valid)) == icu_valid,
        "well-formed text comes back unchanged from UTF-16", detail);
  return 0;
}
