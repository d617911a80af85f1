// The copied text is built in UTF-8, while its rules are those of a text of UTF-16 code
// units. Here random stored values go through the real field texts and string lists and,
// side by side, through a plain UTF-16 formulation of the same rules (decoding by ICU);
// the UTF-8 text must be that UTF-16 text's characters, byte for byte.

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include <random>
#include <string>
#include <vector>

#include "record_text/field_text.h"
#include "record_text/string_lists.h"

namespace tableclip {
namespace {

// The UTF-16 reference.

std::u16string IcuUtf16(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                       &length, utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr,
                       &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

std::string IcuUtf8(const std::u16string& utf16) {
  std::string out(utf16.size() * 3 + 1, '\0');
  int32_t length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                     reinterpret_cast<const UChar*>(utf16.data()),
                     static_cast<int32_t>(utf16.size()), 0xFFFD, nullptr, &status);
  EXPECT_TRUE(U_SUCCESS(status)) << u_errorName(status);
  out.resize(static_cast<std::size_t>(length));
  return out;
}

// A field's code units: text kinds decode the stored UTF-8; bytes pair up, first low.
std::u16string ReferenceField(FieldKind kind, const std::string& stored) {
  if (kind != FieldKind::kBytes) return IcuUtf16(stored);
  std::u16string units;
  for (std::size_t i = 0; i + 1 < stored.size(); i += 2) {
    units += static_cast<char16_t>(static_cast<unsigned char>(stored[i]) |
                                   static_cast<unsigned char>(stored[i + 1]) << 8);
  }
  return units;
}

std::u16string ReferenceLine(const std::vector<std::u16string>& fields, char16_t delimiter) {
  if (fields.size() == 1 && fields[0].empty()) return u"\"\"";
  std::u16string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += delimiter;
    bool quote = false;
    for (const char16_t c : fields[i]) quote = quote || c <= u' ' || c == u'"' || c == delimiter;
    if (!quote) {
      line += fields[i];
      continue;
    }
    line += u'"';
    for (const char16_t c : fields[i]) line += c == u'"' ? u"\"\"" : std::u16string(1, c);
    line += u'"';
  }
  return line;
}

// Random stored text: characters that matter to the rules, each in its UTF-8 bytes, and
// now and then bytes that are not UTF-8 at all.
std::string RandomStored(std::mt19937& random) {
  using namespace std::string_literals;
  static const std::string kPieces[] = {
      "a", "Z", "0", " ", "\t", "\r", "\n", "\r\n", "\"", ",", ";", "\x1F", "\x7F", "!", "~", "\0"s,
      "\xC2\x80", "\xC2\xA0", "\xC3\xBF", "\xC4\x80", "\xE3\x80\x80", "\xEF\xBC\x8C",
      "\xE6\x9D\xB1", "\xF0\x9F\x98\x80", "\xEF\xBF\xBD",
      // ill-formed: lone continuation, cut sequences, overlong, surrogate, too high
      "\x80", "\xBF", "\xC3", "\xE3\x81", "\xF0\x9F\x98", "\xC0\xA2", "\xE0\x80\xA2",
      "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFF", "\xFE",
      // surrogates once bytes pair up: D800-DFFF
      "\xD8", "\xDB", "\xDC", "\xDF"};
  std::uniform_int_distribution<int> length(0, 40), pick(0, std::size(kPieces) - 1);
  std::string text;
  for (int i = length(random); i > 0; --i) {
    text += kPieces[pick(random)];
  }
  return text;
}

TEST(Utf16ReferenceTest, CopiedTextIsTheUtf16RulesCharacters) {
  const auto settings = TextSettings::ForLocales("C", "C", "C.UTF-8");
  const FieldKind kinds[] = {FieldKind::kString,   FieldKind::kWideString, FieldKind::kMemo,
                             FieldKind::kWideMemo, FieldKind::kBlob,       FieldKind::kBytes};
  std::mt19937 random(20261221);
  std::uniform_int_distribution<int> field_count(1, 5), kind(0, std::size(kinds) - 1), blob(0, 3),
      empty(0, 9);
  for (const char delimiter : {'\t', ','}) {
    LineList lines;
    FieldList fields;
    fields.SetDelimiter(delimiter);
    // The copies' own way: each field's text written straight into its line.
    LineList built_lines;
    DelimitedLine line;
    line.SetDelimiter(delimiter);
    std::u16string reference;
    for (int record = 0; record < 3000; ++record) {
      fields.Clear();
      line.Clear();
      std::vector<std::u16string> reference_fields;
      for (int f = field_count(random); f > 0; --f) {
        const FieldKind k = kinds[kind(random)];
        const std::string stored = empty(random) == 0 ? std::string() : RandomStored(random);
        const StoredValue value = blob(random) == 0 || k == FieldKind::kBytes
                                      ? StoredValue::Blob(stored)
                                      : StoredValue::Text(stored);
        AppendFieldText(k, value, *settings, fields.AddEntry());
        line.AddField([&](std::string& out) { AppendFieldText(k, value, *settings, out); });
        reference_fields.push_back(ReferenceField(k, stored));
      }
      lines.AddDelimited(fields);
      built_lines.Add(line.Line());
      reference += ReferenceLine(reference_fields, static_cast<char16_t>(delimiter)) + u"\r\n";
    }
    SCOPED_TRACE(delimiter == ',' ? "comma" : "tab");
    const TextBuffer text = lines.TakeText();
    const std::string expected = IcuUtf8(reference);
    ASSERT_EQ(text.size(), expected.size());
    EXPECT_TRUE(text.view() == expected);
    const TextBuffer built = built_lines.TakeText();
    ASSERT_EQ(built.size(), expected.size());
    EXPECT_TRUE(built.view() == expected);
  }
}

}  // namespace
}  // namespace tableclip
