// A few thousand generated records copied to the end must give exactly the text that a
// plain, separately written build of the same rules gives: built in UTF-16 here, as the
// rules are stated, and compared in UTF-8, which the copy is.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <random>

#include "copy_commands/copy_commands.h"
#include "platform/base/utf8_path.h"
#include "record_text/utf.h"
#include "tests/copy_commands/command_fixture.h"
#include "tests/support/c_settings.h"

namespace tableclip::testing {
namespace {

constexpr int kRecords = 3000;

std::u16string RandomText(std::mt19937& random) {
  static const std::u16string alphabet =
      u"abcdefghijKLMNOPQ0123456789 ,.;-\"\t東京都商事株式会社　ｱｲｳ\u00A0\uFF0C";
  std::uniform_int_distribution<int> length(0, 30), pick(0, alphabet.size() - 1), rare(0, 99);
  std::u16string text;
  for (int i = length(random); i > 0; --i) text += alphabet[pick(random)];
  if (rare(random) == 0) text += u"\r\nsecond line";
  return text;
}

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// The quoting rule as plainly as it can be written.
std::u16string Quoted(const std::u16string& field, char16_t delimiter) {
  bool quote = false;
  for (char16_t c : field) quote = quote || c <= u' ' || c == u'"' || c == delimiter;
  if (!quote) return field;
  std::u16string out = u"\"";
  for (char16_t c : field) out += c == u'"' ? u"\"\"" : std::u16string(1, c);
  return out + u"\"";
}

// Writes the generated table into `file` and returns the text its copy must give.
std::u16string MakeGeneratedTable(const std::filesystem::path& file) {
  MakeDatabase(file,
               "CREATE TABLE customer (CustNo INTEGER PRIMARY KEY, Company VARCHAR(40), "
               "Contact NVARCHAR(30), Qty INTEGER, Price REAL, Stamp DATETIME, Notes TEXT);");
  std::u16string expected;
  const TextSettings& settings = TextSettings::Current();
  {
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(tableclip::Utf8FromPath(file).c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO customer VALUES (?,?,?,?,?,?,?)", -1, &insert, nullptr);
    std::mt19937 random(20261221);
    std::uniform_int_distribution<int> qty(-100000, 100000), quarter(0, 4000000), null(0, 19),
        day(1, 28), second(0, 86399);
    for (int i = 1; i <= kRecords; ++i) {
      std::vector<std::u16string> fields;
      sqlite3_reset(insert);
      sqlite3_bind_int64(insert, 1, i);
      fields.push_back(Ascii(std::to_string(i)));
      for (int column : {2, 3, 7}) {
        if (null(random) == 0) {
          sqlite3_bind_null(insert, column);
          fields.emplace_back();
          continue;
        }
        const std::u16string text = RandomText(random);
        sqlite3_bind_text16(insert, column, text.data(), text.size() * 2, SQLITE_TRANSIENT);
        // Company and Notes are 8-bit columns, read through the system code page.
        fields.push_back(column == 3 ? text : Utf8ToUtf16(InCodePage(Utf16ToUtf8(text))));
      }
      const int q = qty(random);
      sqlite3_bind_int(insert, 4, q);
      const double price = quarter(random) / 4.0 - 5000.0;
      sqlite3_bind_double(insert, 5, price);
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.15g", price);
      std::u16string price_text = Ascii(buffer);
      const std::u16string separator = Utf8ToUtf16(settings.DecimalSeparator());
      if (const std::size_t point = price_text.find(u'.'); point != std::u16string::npos) {
        price_text.replace(point, 1, separator);
      }
      const int s = second(random) * (null(random) < 5 ? 0 : 1);
      const int d = day(random);
      std::snprintf(buffer, sizeof buffer, "2026-11-%02d %02d:%02d:%02d", d, s / 3600, s / 60 % 60,
                    s % 60);
      sqlite3_bind_text(insert, 6, buffer, -1, SQLITE_TRANSIENT);
      // The short date, and the long time unless it is midnight (under the root locale the
      // stored text less a midnight time).
      std::string stamp_text;
      settings.AppendShortDate(2026, 11, d, stamp_text);
      if (s != 0) {
        stamp_text += ' ';
        settings.AppendLongTime(s / 3600, s / 60 % 60, s % 60, stamp_text);
      }
      const std::u16string stamp = Utf8ToUtf16(stamp_text);
      EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
      const std::u16string row[] = {fields[0],  fields[1], fields[2], Ascii(std::to_string(q)),
                                    price_text, stamp,     fields[3]};
      for (std::size_t k = 0; k < std::size(row); ++k) {
        if (k > 0) expected += u'\t';
        expected += Quoted(row[k], u'\t');
      }
      expected += u"\r\n";
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
  }
  return expected;
}

TEST(ExactTextTest, CopyToEndOfGeneratedRecordsIsExact) {
  // The walk on the window's thread, and the pieces made on several.
  for (const int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    std::u16string expected;
    OpenTable table([&](const auto& file) { expected = MakeGeneratedTable(file); }, 20, threads);

    SpeedButton2Click(*table.grid, table.clipboard);

    const std::string expected_utf8 = Utf16ToUtf8(expected);
    ASSERT_EQ(table.clipboard.text.size(), expected_utf8.size());
    EXPECT_TRUE(table.clipboard.text == expected_utf8);
  }
}

}  // namespace
}  // namespace tableclip::testing
