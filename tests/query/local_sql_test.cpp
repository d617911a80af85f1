/*
 * Checks the text-level work on SQL that names table files: finding the names, putting other text
 * in their place, refusing names that leave the directory, and quoting identifiers. The finder's
 * references carry byte offsets into the statement, and the replacer takes them together with that
 * same statement. The cases are tables of input and expected text, and none of them needs a
 * database.
 */
#include "platform/query/local_sql.h"

#include <gtest/gtest.h>

#include "platform/base/errors.h"
#include "tests/support/database_error.h"

namespace tableclip {
namespace {

using testing::DatabaseErrorOf;

// The references as "name@begin-end" joined by spaces: one string to compare.
std::string Describe(std::string_view sql) {
  // Begin and end are byte offsets, the end exclusive. In "select * from customer.db" the name
  // starts after 14 characters and has 11, so 14-25. For a quoted name the range takes in the
  // quotes while the name is given without them: "my table.db" is 14-27.
  std::string text;
  for (const TableFileReference& r : FindTableFileReferences(sql)) {
    if (!text.empty()) text += ' ';
    text += r.file_name + "@" + std::to_string(r.begin) + "-" + std::to_string(r.end);
  }
  return text;
}

TEST(FindTableFileReferences, FindsFileNamesInTablePositionsOnly) {
  const struct {
    const char* name;
    const char* sql;
    // Empty where no reference may be found.
    const char* expected;
  } cases[] = {
      {"plain", "select * from customer.db", "customer.db@14-25"},
      {"upper case keyword", "SELECT * FROM CUSTOMER.DB", "CUSTOMER.DB@14-25"},
      {"quoted with a space", "select * from \"my table.db\"", "my table.db@14-27"},
      {"quoted with a doubled quote", "select * from \"a\"\"b.db\"", "a\"b.db@14-23"},
      {"alias after the file", "select c.Company from customer.db c", "customer.db@22-33"},
      {"comma list", "select * from a.db x, b.db y", "a.db@14-18 b.db@22-26"},
      {"join", "select * from a.db join b.db using (id)", "a.db@14-18 b.db@24-28"},
      {"subquery", "select * from (select id from t.db) where id > 1", "t.db@30-34"},
      {"line break before the file", "select *\nfrom\n  customer.db", "customer.db@16-27"},
      {"qualified column is no table", "select customer.Company from customer", ""},
      {"string is no table", "select 'from x.db' from t", ""},
      {"line comment", "select * -- from x.db\nfrom t", ""},
      {"block comment", "select * /* from x.db */ from t", ""},
      {"quoted name without a dot", "select * from \"customer\"", ""},
      {"bracketed name", "select * from [x.db]", ""},
      {"where ends the table list", "select * from t, u where a.b in (1, 2)", ""},
      {"comma in an expression", "select a.b, c.d from t.db", "t.db@21-25"},
      {"bracketed keyword is a column", "select [from], c.d from t.db", "t.db@24-28"},
      {"backquoted keyword is an alias", "select * from a.db `order`, b.db",
       "a.db@14-18 b.db@28-32"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Describe(c.sql), c.expected);
  }
}

// A space has to separate a replacement from a quoted alias that touches it: "t""x" would read as
// one identifier holding a doubled quote. For the same reason "a.db""x" in the input is a single
// name, and one "t" replaces all of it.
TEST(ReplaceTableFileReferences, KeepsWhatSurroundsEachReference) {
  const struct {
    const char* name;
    const char* sql;
    const char* expected;  // each reference replaced by "t"
  } cases[] = {
      {"plain", "select * from customer.db", "select * from \"t\""},
      {"two, with aliases", "select * from a.db x join \"b c.db\"y",
       "select * from \"t\" x join \"t\"y"},
      {"quoted alias right after", "select * from a.db\"x\"", "select * from \"t\" \"x\""},
      {"quoted alias right after a quoted file", "select * from \"a.db\"\"x\"",
       "select * from \"t\""},
      {"none", "select 1", "select 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<TableFileReference> references = FindTableFileReferences(c.sql);
    // The replacements run parallel to the references, so the vector is given exactly as many
    // entries as were found, none for "select 1".
    EXPECT_EQ(ReplaceTableFileReferences(c.sql, references,
                                         std::vector<std::string>(references.size(), "\"t\"")),
              c.expected);
  }
}

TEST(CheckTableFileName, AcceptsPlainFileNames) {
  for (const char* name : {"customer.db", "my table.db", "a.b.db", "顧客.db"}) {
    SCOPED_TRACE(name);
    EXPECT_NO_THROW(CheckTableFileName(name));
  }
}

// Here a separator of either kind or a leading dot is enough to refuse a name, while dots further
// in, as in a.b.db, pass the test above.
TEST(CheckTableFileName, RejectsNamesReachingOutOfTheDirectory) {
  const struct {
    const char* name;
    const char* file_name;
    std::u16string message;
  } bad[] = {
      {"parent directory", "../secret.db",
       u"テーブルファイル名 '../secret.db' は使えません (ディレクトリの区切りや先頭の '.' "
       u"は使えません)"},
      {"absolute path", "/etc/x.db",
       u"テーブルファイル名 '/etc/x.db' は使えません (ディレクトリの区切りや先頭の '.' "
       u"は使えません)"},
      {"backslash", "a\\b.db",
       u"テーブルファイル名 'a\\b.db' は使えません (ディレクトリの区切りや先頭の '.' "
       u"は使えません)"},
      {"hidden file", ".hidden.db",
       u"テーブルファイル名 '.hidden.db' は使えません (ディレクトリの区切りや先頭の '.' "
       u"は使えません)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    const std::u16string error = DatabaseErrorOf([&] { CheckTableFileName(c.file_name); });
    EXPECT_EQ(error, c.message);
  }
}

TEST(QuoteIdentifier, DoublesQuotes) {
  EXPECT_EQ(QuoteIdentifier("my \"big\" table"), "\"my \"\"big\"\" table\"");
}

}  // namespace
}  // namespace tableclip
