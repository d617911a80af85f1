// Field texts of any stored value in every kind, under UTF-8 and 8-bit code pages: the
// text is well-formed UTF-8 appended after what the output held, NULL appends nothing,
// and the kinds that show text or integers as stored show exactly that.
//
// Input: byte 0 picks the kind, byte 1 the storage and the settings; the rest is the
// value: its bytes, or its first eight bytes as an integer or a double.

#include <unicode/ustring.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "record_text/field_text.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

using fuzz::Check;
using Storage = StoredValue::Storage;

bool IsWellFormedUtf8(std::string_view text) {
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  return status == U_BUFFER_OVERFLOW_ERROR || status == U_STRING_NOT_TERMINATED_WARNING ||
         U_SUCCESS(status);
}

const TextSettings& Settings(int index) {
  static const std::unique_ptr<TextSettings> all[] = {
      TextSettings::ForLocales("C", "C", "C"),
      TextSettings::ForLocales("de_DE.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8"),
      TextSettings::ForLocales("ja_JP.eucJP", "ja_JP.eucJP", "ja_JP.eucJP"),
      TextSettings::ForLocales("ar_EG.UTF-8", "ar_EG.UTF-8", "en_US.ISO-8859-1"),
  };
  return *all[index % 4];
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  if (size < 2) return 0;
  const auto kind = static_cast<FieldKind>(data[0] % (static_cast<int>(FieldKind::kVarBytes) + 1));
  const auto storage = static_cast<Storage>(data[1] % 5);
  const TextSettings& settings = Settings(data[1] / 5);
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);

  StoredValue value;
  value.storage = storage;
  value.bytes = bytes;
  std::uint8_t eight[8] = {};
  std::memcpy(eight, bytes.data(), std::min<std::size_t>(8, bytes.size()));
  std::memcpy(&value.integer, eight, 8);
  std::memcpy(&value.real, eight, 8);

  std::string out = "kept";
  AppendFieldText(kind, value, settings, out);
  const std::string detail = "kind " + std::to_string(data[0] % 25) + " storage " +
                             std::to_string(data[1] % 5) + " settings " +
                             std::to_string(data[1] / 5 % 4) + " value " + std::string(bytes);
  Check(out.starts_with("kept"), "a field text is appended", detail);
  const std::string_view text = std::string_view(out).substr(4);
  Check(IsWellFormedUtf8(text), "a field text is well-formed UTF-8", detail + "\ntext: " + out);
  if (storage == Storage::kNull) Check(text.empty(), "NULL is empty text", detail);
  std::string valid;
  AppendValidUtf8(bytes, valid);
  if (storage == Storage::kText &&
      (kind == FieldKind::kWideString || kind == FieldKind::kWideMemo)) {
    Check(text == valid, "wide text is the stored text", detail);
  }
  if (storage == Storage::kInteger &&
      (kind == FieldKind::kSmallInt || kind == FieldKind::kWord || kind == FieldKind::kInteger ||
       kind == FieldKind::kAutoInc || kind == FieldKind::kLongWord ||
       kind == FieldKind::kLargeInt)) {
    Check(text == std::to_string(value.integer), "an integer is its digits", detail);
  }
  return 0;
}
