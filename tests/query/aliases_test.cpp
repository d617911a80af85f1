/*
 * Checks how an alias name is turned into a directory or a connection string by way of an ini
 * file, and which message is given when that fails. Most tests run a table of cases: an AliasWorld
 * writes the case's ini text into a fresh temporary directory, ResolveAlias or ResolveAliasTarget
 * reads it through the world's settings, and the result or the whole error text is compared. The
 * AliasFileText tests pass bytes straight in and touch no file. The FromEnvironment test changes
 * XDG_CONFIG_HOME and HOME for the length of each case.
 */
#include "platform/query/aliases.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>

#include "platform/base/errors.h"
#include "record_text/text_settings.h"
#include "record_text/utf.h"
#include "tests/support/database_error.h"
#include "tests/support/environment.h"
#include "tests/support/test_database.h"

namespace tableclip {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::DatabaseErrorOf;
using testing::TempDir;

// `tail` after as many empty lines as make `size` bytes.
std::string AfterEmptyLines(std::size_t size, const std::string& tail) {
  // `tail` must not be longer than `size`, or the unsigned subtraction wraps. The 20 bytes of
  // "[sales]\npath = data\n" in a file of 1048576 bytes follow 1048556 line feeds.
  return std::string(size - tail.size(), '\n') + tail;
}

// `utf8` as UTF-16 after its byte-order mark, as Notepad saves "Unicode".
std::string Utf16File(std::string_view utf8, bool big_endian) {
  // The mark is U+FEFF in the byte order of the rest, so a reader can tell the order from the
  // first two bytes.
  std::string bytes = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  // Goes by UTF-16 unit: "[" becomes 5B 00, or 00 5B in big-endian order, and an emoji outside the
  // basic plane becomes two units, four bytes in all.
  for (const char16_t unit : Utf8ToUtf16(utf8)) {
    const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
    bytes += big_endian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

// A temporary directory with the data directories "data" and "sample" and the alias
// file written from `ini` (none when it is empty); $D in `ini` stands for the directory,
// $R for a relative path to it that climbs from it past the root and back down.
struct AliasWorld {
  // Expected paths and messages are built from this directory, so the world must outlive the check
  // that uses it.
  TempDir dir;
  AliasSettings settings;

  explicit AliasWorld(std::string ini) {
    fs::create_directory(dir.path() / "data");
    fs::create_directory(dir.path() / "sample");
    // Set even when no file is written. A test can then put something else at this path before it
    // resolves an alias.
    settings.config_file = dir.path() / "aliases.ini";
    settings.builtin_dbdemos = dir.path() / "sample";
    // Expanded only here, because the placeholders stand for the path of a directory that has to
    // exist first.
    ini = Expand(std::move(ini));
    // Binary: the bytes as written here, line ends included, on every system.
    if (!ini.empty()) std::ofstream(settings.config_file, std::ios::binary) << ini;
  }

  // `text` with each "$D" and "$R" replaced.
  std::string Expand(std::string text) const {
    // Searches from the start again after each replacement, so the loop ends only if the inserted
    // path does not itself contain the placeholder. The same holds for $D below.
    for (std::size_t at; (at = text.find("$R")) != std::string::npos;) {
      std::string climb;
      // Counts the parts of the path, the root included, and adds three. For /tmp/x that is 3 + 3
      // = 6 steps up, where two already reach the root; the parent of the root is the root, so the
      // surplus steps change nothing.
      for (auto n = std::distance(dir.path().begin(), dir.path().end()) + 3; n > 0; --n) {
        climb += "../";
      }
      // relative_path() drops the root, so /tmp/x is appended as tmp/x and the whole stays a
      // relative path.
      text.replace(at, 2, climb + dir.path().relative_path().string());
    }
    for (std::size_t at; (at = text.find("$D")) != std::string::npos;) {
      // The number of characters to replace: the two of "$D", or three where the slash after it is
      // replaced as well.
      std::size_t length = 2;
      std::string with = dir.path().string();
#ifdef _WIN32
      // A name inside it, as Windows writes it.
      if (text.compare(at, 3, "$D/") == 0) {
        length = 3;
        with += '\\';
      }
#endif
      text.replace(at, length, with);
    }
    return text;
  }
};

// Paths are compared part by part, and a trailing slash counts as an empty last part. That is why
// the case with dots expects "data/" and not "data". The file of exactly 1 MiB is the largest
// accepted; its counterpart of one byte more is among the errors below.
TEST(ResolveAlias, FindsTheDirectoryOfAnAlias) {
  const struct {
    const char* name;
    std::string ini;
    std::u16string alias;
    const char* expected;  // relative to the world's directory
  } cases[] = {
      {"section matched ignoring case", "[sales]\npath = $D/data\n", u"SALES", "data"},
      {"file's DBDEMOS wins over the sample", "[DbDemos]\npath=$D/data\n", u"DBDEMOS", "data"},
      {"no file: DBDEMOS is the sample", "", u"DBDEMOS", "sample"},
      {"file without DBDEMOS: the sample", "[Other]\npath = $D/data\n", u"dbdemos", "sample"},
      {"comments, blanks and CR LF",
       "; aliases\r\n# more\r\n  [ Sales ]  \r\n  PATH  =  $D/data  \r\n", u"Sales", "data"},
      {"relative path from the file's directory", "[sales]\npath = data\n", u"sales", "data"},
      {"first of two sections", "[sales]\npath = $D/data\n[sales]\npath = $D/sample\n", u"sales",
       "data"},
      {"keys before any section are ignored", "path = $D/sample\n[sales]\npath = $D/data\n",
       u"sales", "data"},
      {"a file of 1 MiB", AfterEmptyLines(1024 * 1024, "[sales]\npath = data\n"), u"sales", "data"},
      {"relative path climbing past the root", "[sales]\npath = $R/data\n", u"sales", "data"},
      {"dot and dot-dot inside", "[sales]\npath = $D/./sample/../data/\n", u"sales", "data/"},
      {"quoted, as a copied path is", "[sales]\npath = \"$D/data\"\n", u"sales", "data"},
      {"quoted relative path", "[sales]\npath = \"sample/../data\"\n", u"sales", "data"},
      {"UTF-16 LE with its mark", Utf16File("[sales]\r\npath = data\r\n", false), u"sales", "data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so no alias file is left over from the one before.
    AliasWorld world(c.ini);
    EXPECT_EQ(ResolveAlias(c.alias, world.settings), world.dir.path() / c.expected);
  }
}

// The whole message is compared, so it must name the alias, the path and the line exactly. A path
// that climbs through $R and "data/.." is reported in its resolved form, $D/gone.
TEST(ResolveAlias, NamesWhatIsWrong) {
  const struct {
    const char* name;
    // A std::string and not a const char*, because one case has a NUL byte inside its path; with
    // the s suffix the literal keeps what follows the NUL.
    std::string ini;
    std::u16string alias;
    std::string message;  // $D stands for the world's directory
  } bad[] = {
      {"alias defined nowhere", "[sales]\npath = $D/data\n", u"Nope",
       "エイリアス 'Nope' が見つかりません"},
      {"alias directory missing", "[sales]\npath = $D/gone\n", u"sales",
       "エイリアス 'sales' のディレクトリ '$D/gone' が見つかりません"},
      {"missing directory named as reached", "[sales]\npath = $R/data/../gone\n", u"sales",
       "エイリアス 'sales' のディレクトリ '$D/gone' が見つかりません"},
      {"alias directory is a file", "[sales]\npath = $D/aliases.ini\n", u"sales",
       "エイリアス 'sales' のパス '$D/aliases.ini' はディレクトリではありません"},
      {"a line over 64 KiB", "[sales]\n; fine\npath = " + std::string(64 * 1024, 'a') + "\n",
       u"sales", "エイリアスの設定ファイル '$D/aliases.ini' の 3 行目が長すぎます (64 KiB まで)"},
      {"a file over 1 MiB", AfterEmptyLines(1024 * 1024 + 1, "[sales]\npath = data\n"), u"sales",
       "エイリアスの設定ファイル '$D/aliases.ini' が大きすぎます (1 MiB まで)"},
      {"NUL byte in the path", "[sales]\npath = $D/data\0junk\n"s, u"sales",
       "エイリアス 'sales' のディレクトリ '$D/data\0junk' が見つかりません"s},
      {"section without a path", "[sales]\nowner = me\n", u"sales",
       "エイリアス 'sales' のディレクトリ (path) が設定ファイル '$D/aliases.ini' "
       "に書かれていません"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    AliasWorld world(c.ini);
    // The message holds the path of a temporary directory, so it can be completed only after the
    // world is made.
    const std::string expected = world.Expand(c.message);
    const std::u16string error = DatabaseErrorOf([&] { ResolveAlias(c.alias, world.settings); });
    EXPECT_EQ(Utf16ToUtf8(error), expected);
  }
}

// The sample directory can stand in for DBDEMOS, and the note tells the user when an alias file
// exists but does not define it. The sections are listed in file order without the blanks inside
// their brackets: "[ SHOP ]" is named SHOP.
TEST(ResolveAliasTarget, SampleInPlaceOfAFileWithoutDbdemosSaysSo) {
  const struct {
    const char* name;
    std::string ini;
    const char* expected;  // relative to the world's directory
    std::string note;      // $D stands for the world's directory
  } cases[] = {
      {"no file: no word", "", "sample", ""},
      {"the file's DBDEMOS: no word", "[DBDEMOS]\npath = $D/data\n", "data", ""},
      {"a misspelt section", "; mine\n[DBDEMO]\npath = $D/data\n[ SHOP ]\ndriver = postgresql\n",
       "sample",
       "エイリアスの設定ファイル '$D/aliases.ini' に DBDEMOS がありません (セクション: DBDEMO, "
       "SHOP)"},
      {"no section at all", "path = $D/data\n", "sample",
       "エイリアスの設定ファイル '$D/aliases.ini' に DBDEMOS がありません (セクションなし)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AliasWorld world(c.ini);
    const AliasTarget target = ResolveAliasTarget(u"DBDEMOS", world.settings);
    EXPECT_EQ(target.directory, world.dir.path() / c.expected);
    EXPECT_EQ(Utf16ToUtf8(target.stand_in_note), world.Expand(c.note));
  }
}

// A mark decides the encoding whatever the locale: UTF-8 with its mark is read as such under
// windows-1252. Without a mark, valid UTF-8 is taken as it is, and other bytes are read in the
// code page, so 93 FA 96 7B in 932 and C6 FC CB DC in EUC-JP both give 日本. The mark is dropped and
// line ends are kept.
TEST(AliasFileText, ReadsTheEncodingsEditorsSave) {
  const struct {
    const char* name;
    std::string bytes;
    const char* code_page_locale;  // its codeset is the system code page
    std::string text;
  } cases[] = {
      {"UTF-8", "[Caf\xC3\xA9]\n", "C", "[Café]\n"},
      {"UTF-8 with its mark", "\xEF\xBB\xBF[Caf\xC3\xA9]\n", "und.windows-1252", "[Café]\n"},
      {"UTF-16 LE", Utf16File("[Café 日本 😀]\r\n", false), "C", "[Café 日本 😀]\r\n"},
      {"UTF-16 BE", Utf16File("[Café 日本 😀]\r\n", true), "C", "[Café 日本 😀]\r\n"},
      {"ANSI code page 1252", "[a]\r\n[Caf\xE9]\r\n", "und.windows-1252", "[a]\r\n[Café]\r\n"},
      {"ANSI code page 932", "[\x93\xFA\x96\x7B]\n", "ja_JP.windows-932", "[日本]\n"},
      {"the locale's EUC-JP", "[\xC6\xFC\xCB\xDC]", "ja_JP.eucJP", "[日本]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the third locale varies between the cases; the other two stay "C".
    const auto settings = TextSettings::ForLocales("C", "C", c.code_page_locale);
    // The file name is passed along with the bytes; no such file is made for this test.
    EXPECT_EQ(AliasFileText(c.bytes, "aliases.ini", *settings), c.text);
  }
}

TEST(AliasFileText, TextInNoEncodingNamesTheFileAndLine) {
  const struct {
    const char* name;
    // The lone surrogate is D83D followed by a line feed where its second half should be. The
    // cut-short text ends in a single byte, half a unit. Both literals hold a NUL, so they need
    // the s suffix to keep their full length.
    std::string bytes;
    const char* code_page_locale;
    // Only the part after the file name; the check below puts the common beginning before it.
    std::string message;
  } bad[] = {
      {"not UTF-8, code page UTF-8", "[a]\n[Caf\xE9]\n", "C.UTF-8",
       "の 2 行目の文字を読めません (UTF-8 ではありません)"},
      {"in neither UTF-8 nor 932", "[a]\n\n[\x82]\n", "ja_JP.windows-932",
       "の 3 行目の文字を読めません (UTF-8 でもシステムのコード ページ Shift_JIS でもありません)"},
      {"a lone surrogate in UTF-16", Utf16File("[a]\n", false) + "\x3D\xD8\x0A\x00"s, "C",
       "の 2 行目の文字を読めません (UTF-16 として正しくありません)"},
      {"UTF-16 cut short", Utf16File("[a]\n[b", true) + "\x00"s, "C",
       "の 2 行目の文字を読めません (UTF-16 の途中で終わっています)"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    const auto settings = TextSettings::ForLocales("C", "C", c.code_page_locale);
    const std::u16string error =
        DatabaseErrorOf([&] { AliasFileText(c.bytes, "dir/aliases.ini", *settings); });
    EXPECT_EQ(Utf16ToUtf8(error), "エイリアスの設定ファイル '" +
                                      fs::path("dir/aliases.ini").string() + "' " + c.message);
  }
}

TEST(ResolveAlias, MissingSampleDirectoryIsNamed) {
  AliasWorld world("");
  // Removes the directory without its contents, which is enough because the world makes it empty.
  fs::remove(world.dir.path() / "sample");
  const std::u16string error = DatabaseErrorOf([&] { ResolveAlias(u"DBDEMOS", world.settings); });
  EXPECT_EQ(Utf16ToUtf8(error), "エイリアス 'DBDEMOS' のディレクトリ '" +
                                    (world.dir.path() / "sample").string() + "' が見つかりません");
}

// The sample directory exists in these worlds, yet DBDEMOS does not fall back to it: something
// other than a regular file at the alias file's path is an error, unlike no file at all.
TEST(ResolveAlias, AliasFileThatIsNoRegularFileIsNamedWithoutOpeningIt) {
  const struct {
    const char* name;
    // Puts the unsuitable object at the path it is given. It returns nothing because ASSERT_EQ
    // needs a void function; a failure there leaves only the lambda, not the test.
    std::function<void(const fs::path&)> make;
    const char* what;
  } bad[] = {
      {"a directory", [](const fs::path& p) { fs::create_directory(p); }, "ディレクトリ"},
#ifndef _WIN32  // Windows' file systems have no FIFOs
      // Opening it would wait for ever for a writer.
      {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
       "名前付きパイプ"},
#endif
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    // The empty text leaves the alias file's path free for `make`.
    AliasWorld world("");
    c.make(world.settings.config_file);
    const std::u16string error = DatabaseErrorOf([&] { ResolveAlias(u"DBDEMOS", world.settings); });
    EXPECT_EQ(Utf16ToUtf8(error), "エイリアスの設定ファイル '" +
                                      world.settings.config_file.string() +
                                      "' は通常のファイルではありません (" + c.what + ")");
  }
}

TEST(ResolveAlias, LinesUpTo64KiBAreRead) {
  // The first line has 2 + 65534 = 65536 bytes, exactly 64 KiB, so its CR LF must not count
  // towards the limit. The last line has no line end and must still be read.
  AliasWorld world("; " + std::string(64 * 1024 - 2, 'x') + "\r\n[sales]\npath = $D/data");
  EXPECT_EQ(ResolveAlias(u"sales", world.settings), world.dir.path() / "data");
}

// Sets an environment variable for a scope.
class ScopedEnv {
 public:
  // A null `value` removes the variable, which differs from setting it to an empty string.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  // Puts back the earlier state, so a variable that was unset becomes unset again and not empty.
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Not copied: the name must outlive this object, as a string literal does.
  const char* name_;
  std::optional<std::string> old_;
};

// An empty XDG_CONFIG_HOME counts as unset: both cases fall back to .config under HOME.
TEST(AliasSettings, FromEnvironment) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows keeps aliases under %APPDATA% (alias_location_test)";
#endif
  const struct {
    const char* name;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"XDG_CONFIG_HOME set", "/x/conf", "/home/u", "/x/conf/tableclip/aliases.ini"},
      {"XDG_CONFIG_HOME empty", "", "/home/u", "/home/u/.config/tableclip/aliases.ini"},
      {"XDG_CONFIG_HOME unset", nullptr, "/home/u", "/home/u/.config/tableclip/aliases.ini"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both objects end with the loop body, so each case starts from the environment the test
    // program was given.
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    ScopedEnv home("HOME", c.home);
    const AliasSettings settings = AliasSettings::FromEnvironment();
    EXPECT_EQ(settings.config_file, fs::path(c.expected));
    // The build tree has the installed layout: the sample is found from the executable.
    EXPECT_TRUE(fs::is_regular_file(settings.builtin_dbdemos / "customer.db"))
        << settings.builtin_dbdemos;
  }
}

TEST(ResolveAliasTarget, DriverPicksTheEngine) {
  using Driver = AliasTarget::Driver;
  const struct {
    const char* name;
    // A value runs from the first equals sign to the end of its line. The later equals signs,
    // quotes, braces and semicolons of a connection string belong to the value.
    std::string ini;
    Driver driver;
    std::string where;  // the directory relative to the world's, or the connection string
  } cases[] = {
      {"no driver: table files", "[sales]\npath = $D/data\n", Driver::kSqlite, "data"},
      {"sqlite", "[sales]\ndriver = sqlite\npath = $D/data\n", Driver::kSqlite, "data"},
      {"postgresql, the string as written",
       "[sales]\ndriver = postgresql\nconnection = host=/run/postgresql dbname=shop "
       "options='-c search_path=a'\n",
       Driver::kPostgresql, "host=/run/postgresql dbname=shop options='-c search_path=a'"},
      {"driver in any case, a URI",
       "[sales]\nDriver = PostgreSQL\nconnection = postgresql:///shop\n", Driver::kPostgresql,
       "postgresql:///shop"},
      {"odbc, braces and semicolons kept",
       "[sales]\ndriver = ODBC\nconnection = Driver={MariaDB Unicode};Server=db;Database=shop\n",
       Driver::kOdbc, "Driver={MariaDB Unicode};Server=db;Database=shop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AliasWorld world(c.ini);
    const AliasTarget target = ResolveAliasTarget(u"sales", world.settings);
    EXPECT_EQ(target.driver, c.driver);
    // Only the member that the chosen driver uses is compared: a directory for table files, a
    // connection string for a server.
    if (c.driver == Driver::kSqlite) {
      EXPECT_EQ(target.directory, world.dir.path() / c.where);
    } else {
      EXPECT_EQ(target.connection, c.where);
    }
  }

  // A path does not replace the connection string of a server alias, and a key with nothing after
  // its equals sign counts as missing.
  const struct {
    const char* name;
    std::string ini;
    std::string message;  // $D stands for the world's directory
  } bad[] = {
      {"unknown driver", "[sales]\ndriver = mysql\npath = $D/data\n",
       "エイリアス 'sales' のドライバー (driver) 'mysql' は使えません. 使えるのは sqlite, "
       "postgresql と odbc です"},
      {"postgresql without a connection", "[sales]\ndriver = postgresql\npath = $D/data\n",
       "エイリアス 'sales' の接続文字列 (connection) が設定ファイル '$D/aliases.ini' "
       "に書かれていません"},
      {"odbc without a connection", "[sales]\ndriver = odbc\nconnection =\n",
       "エイリアス 'sales' の接続文字列 (connection) が設定ファイル '$D/aliases.ini' "
       "に書かれていません"},
  };
  for (const auto& c : bad) {
    SCOPED_TRACE(c.name);
    AliasWorld world(c.ini);
    const std::string expected = world.Expand(c.message);
    const std::u16string error =
        DatabaseErrorOf([&] { ResolveAliasTarget(u"sales", world.settings); });
    EXPECT_EQ(Utf16ToUtf8(error), expected);
  }
}

}  // namespace
}  // namespace tableclip
