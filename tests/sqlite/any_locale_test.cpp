// The scanners of SQL, declared types and the alias file read the same in any process
// locale. Qt sets the locale from the environment at start; in a Turkish one toupper('i')
// is 'i', which is where a scanner built on <cctype> goes wrong.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/query/aliases.h"
#include "platform/query/local_sql.h"
#include "platform/sqlite/field_kinds.h"
#include "tests/support/environment.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

using testing::TempDir;

// The process locale set to tr_TR.UTF-8, compiled for the test into a directory of its
// own (LOCPATH), for the object's lifetime.
class TurkishLocale {
 public:
  TurkishLocale() : former_(std::setlocale(LC_ALL, nullptr)) {
#ifdef _WIN32
    // The C runtime's own Turkish locale, code page 1254, where toupper('i') is 0xDD.
    set_ = std::setlocale(LC_ALL, "tr-TR") != nullptr ||
           std::setlocale(LC_ALL, "Turkish_Turkey.1254") != nullptr;
    return;
#endif
    const std::string command = "localedef -i tr_TR -f UTF-8 '" +
                                (dir_.path() / "tr_TR.UTF-8").string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) > 1) return;  // 1: warnings only
    setenv("LOCPATH", dir_.path().string().c_str(), 1);
    set_ = std::setlocale(LC_ALL, "tr_TR.UTF-8") != nullptr;
  }
  ~TurkishLocale() {
    std::setlocale(LC_ALL, former_.c_str());
    unsetenv("LOCPATH");
  }
  bool Set() const { return set_; }

 private:
  std::string former_;
  TempDir dir_;
  bool set_ = false;
};

std::string References(std::string_view sql) {
  std::string text;
  for (const TableFileReference& r : FindTableFileReferences(sql)) text += r.file_name + ' ';
  return text;
}

TEST(AnyLocale, ScannersReadAsInTheCLocale) {
  const char* const sql[] = {
      "select * from a.db join b.db using (id)",
      "select * from a.db inner join b.db on a.id = b.id",
      "select * from a.db x, b.db y where x.id in (select id from c.db)",
      "select * from t.db limit 5",
  };
  const char* const declared[] = {
      "integer",       "int",           "bigint",           "smallint",  "tinyint",
      "mediumint",     "int8",          "unsigned int",     "longword",  "bit",
      "time",          "datetime",      "timestamp",        "binary(4)", "varbinary(8)",
      "single",        "image",         "fmtmemo",          "widememo",  "nclob",
      "decimal(10,2)", "numeric(30,6)", "double precision", "boolean",   "varchar(20)",
      "nvarchar(20)",
  };
  std::vector<std::string> expected_sql;
  for (const char* s : sql) expected_sql.push_back(References(s));
  std::vector<FieldKind> expected_kinds;
  for (const char* d : declared) expected_kinds.push_back(KindFromDeclaredType(d, false));

  TempDir data;
  const std::filesystem::path ini = data.path() / "aliases.ini";
  std::ofstream(ini) << "[Ilgi]\nPATH = " << data.path().string() << "\n";
  const AliasSettings settings{ini, {}};

  TurkishLocale turkish;
  if (!turkish.Set()) GTEST_SKIP() << "no Turkish locale (localedef cannot build tr_TR.UTF-8)";
  for (std::size_t i = 0; i < std::size(sql); ++i) {
    SCOPED_TRACE(sql[i]);
    EXPECT_EQ(References(sql[i]), expected_sql[i]);
  }
  for (std::size_t i = 0; i < std::size(declared); ++i) {
    SCOPED_TRACE(declared[i]);
    EXPECT_EQ(KindFromDeclaredType(declared[i], false), expected_kinds[i]);
  }
  EXPECT_EQ(ResolveAlias(u"ILGI", settings), data.path());
}

}  // namespace
}  // namespace tableclip
