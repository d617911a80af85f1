// The alias file is a plain INI file read as UTF-8 (a leading byte-order mark is
// skipped): `[name]` starts the section of alias `name`, `path = DIR` gives its
// directory, or `driver = postgresql` (or `odbc`) and `connection = STRING` its server. Lines whose
// first non-blank character is ';' or '#' are comments; keys and section names ignore case and
// surrounding blanks; the value is taken up to the end of the line with surrounding blanks removed,
// so a path may contain ';', '#' or '='. A relative path is taken from the file's own directory.
// When a section appears twice, the first one counts. A missing file is no error (only the built-in
// DBDEMOS is known then); a file that exists but cannot be read is one, since the aliases the user
// wrote in it would otherwise vanish without a word; so is one that is no regular file
// (a FIFO would block the start), one larger than 1 MiB and one with a line longer than
// 64 KiB. The directory is named with its `.` and `..` resolved by name, after it is made
// absolute.

#include "platform/query/aliases.h"

#include <fstream>
#include <optional>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/os/user_folders.h"
#include "platform/query/file_type.h"
#include "platform/query/quoted.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

struct AliasEntry {
  bool has_path = false;
  std::string path;
  bool has_driver = false;
  std::string driver;
  bool has_connection = false;
  std::string connection;
};

// Larger files and longer lines are refused rather than read on: no alias file needs
// them, and a file of endless lines would otherwise be read whole before anything could
// be said about it.
constexpr std::size_t kMaxFileBytes = 1024 * 1024;
constexpr std::size_t kMaxLineBytes = 64 * 1024;

// Cuts the next line off the front of `rest`, its line break dropped.
std::string_view NextLine(std::string_view& rest) {
  const std::size_t end = rest.find('\n');
  const std::string_view line = rest.substr(0, end);
  rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  return line;
}

// The text of the alias file `file`, read from `in` without its byte-order mark. Throws
// EDatabaseError naming the file when it passes kMaxFileBytes (having read no more than
// one byte past them) or cannot be read, and naming the line too when a line passes
// kMaxLineBytes.
std::string ReadText(std::istream& in, const std::filesystem::path& file) {
  std::string text(kMaxFileBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  if (in.bad()) {
    throw EDatabaseError(u"エイリアスの設定ファイル " + QuotedPath(file) + u" を読めません");
  }
  text.resize(static_cast<std::size_t>(in.gcount()));
  if (text.size() > kMaxFileBytes) {
    throw EDatabaseError(u"エイリアスの設定ファイル " + QuotedPath(file) +
                         u" が大きすぎます (1 MiB まで)");
  }
  std::size_t number = 0;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view line = NextLine(rest);
    ++number;
    // The CR of a CR LF belongs to the line break, not the line.
    if (line.size() > kMaxLineBytes && !(line.size() == kMaxLineBytes + 1 && line.back() == '\r')) {
      throw EDatabaseError(u"エイリアスの設定ファイル " + QuotedPath(file) + u" の " +
                           Utf8ToUtf16(std::to_string(number)) +
                           u" 行目が長すぎます (64 KiB まで)");
    }
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  return text;
}

// The entry of section `alias` in the alias file, or nothing when the file does not
// exist or has no such section; then `sections` gets the names of the file's sections,
// when it exists.
std::optional<AliasEntry> FindInFile(const std::filesystem::path& file, std::string_view alias,
                                     std::optional<std::vector<std::string>>& sections) {
  if (file.empty()) return std::nullopt;
  // Decided before anything opens the file: opening a FIFO would wait for a writer.
  const FileType type = TypeOf(file);
  if (type == FileType::kMissing) return std::nullopt;
  if (type != FileType::kRegular && type != FileType::kUnknown) {
    throw EDatabaseError(NotRegularMessage(u"エイリアスの設定ファイル ", file, type));
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) throw EDatabaseError(u"エイリアスの設定ファイル " + QuotedPath(file) + u" を読めません");
  const std::string text = ReadText(in, file);

  sections.emplace();
  std::optional<AliasEntry> found;
  bool in_section = false;
  for (std::string_view rest = text; !rest.empty();) {
    const std::string_view line = Trim(NextLine(rest));
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (found) break;
      const std::size_t close = line.find(']');
      const std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      sections->emplace_back(name);
      in_section = EqualsIgnoringAsciiCase(name, alias);
      if (in_section) found.emplace();
      continue;
    }
    if (!in_section) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    const std::string_view value = Trim(line.substr(equals + 1));
    // The first of a key counts, as the first of a section does.
    if (EqualsIgnoringAsciiCase(key, "path") && !found->has_path) {
      found->has_path = true;
      found->path = std::string(value);
    } else if (EqualsIgnoringAsciiCase(key, "driver") && !found->has_driver) {
      found->has_driver = true;
      found->driver = std::string(value);
    } else if (EqualsIgnoringAsciiCase(key, "connection") && !found->has_connection) {
      found->has_connection = true;
      found->connection = std::string(value);
    }
  }
  return found;
}

// "エイリアスの設定ファイル '...' に DBDEMOS がありません (セクション: DBDEMO, SHOP)".
std::u16string StandInNote(const std::filesystem::path& file,
                           const std::vector<std::string>& sections) {
  std::u16string note =
      u"エイリアスの設定ファイル " + QuotedPath(file) + u" に DBDEMOS がありません";
  if (sections.empty()) return note + u" (セクションなし)";
  note += u" (セクション: ";
  for (std::size_t i = 0; i < sections.size(); ++i) {
    if (i > 0) note += u", ";
    note += Utf8ToUtf16(sections[i]);
  }
  return note + u")";
}

}  // namespace

AliasSettings AliasSettings::ForFolders(const std::filesystem::path& settings_folder,
                                        const std::filesystem::path& executable) {
  AliasSettings settings;
  if (!settings_folder.empty()) {
    settings.config_file = settings_folder / "tableclip" / "aliases.ini";
  }
  if (!executable.empty()) {
    settings.builtin_dbdemos =
        (executable.parent_path() / TABLECLIP_SAMPLE_FROM_BIN).lexically_normal();
  }
  return settings;
}

AliasSettings AliasSettings::FromEnvironment() {
  return ForFolders(UserSettingsFolder(), ExecutablePath());
}

AliasTarget ResolveAliasTarget(std::u16string_view alias, const AliasSettings& settings) {
  const std::string name = Utf16ToUtf8(alias);
  const std::u16string quoted_alias = u"'" + std::u16string(alias) + u"'";
  AliasTarget target;
  std::optional<std::vector<std::string>> sections;
  if (const std::optional<AliasEntry> entry = FindInFile(settings.config_file, name, sections)) {
    if (entry->has_driver && !EqualsIgnoringAsciiCase(entry->driver, "sqlite")) {
      if (EqualsIgnoringAsciiCase(entry->driver, "postgresql")) {
        target.driver = AliasTarget::Driver::kPostgresql;
      } else if (EqualsIgnoringAsciiCase(entry->driver, "odbc")) {
        target.driver = AliasTarget::Driver::kOdbc;
      } else {
        throw EDatabaseError(u"エイリアス " + quoted_alias + u" のドライバー (driver) '" +
                             Utf8ToUtf16(entry->driver) +
                             u"' は使えません. 使えるのは sqlite, postgresql と odbc です");
      }
      if (!entry->has_connection || entry->connection.empty()) {
        throw EDatabaseError(u"エイリアス " + quoted_alias +
                             u" の接続文字列 (connection) が設定ファイル " +
                             QuotedPath(settings.config_file) + u" に書かれていません");
      }
      target.connection = entry->connection;
      return target;
    }
    if (!entry->has_path || entry->path.empty()) {
      throw EDatabaseError(u"エイリアス " + quoted_alias +
                           u" のディレクトリ (path) が設定ファイル " +
                           QuotedPath(settings.config_file) + u" に書かれていません");
    }
    target.directory = PathFromUtf8(entry->path);
    if (target.directory.is_relative()) {
      target.directory = settings.config_file.parent_path() / target.directory;
    }
  } else if (EqualsIgnoringAsciiCase(name, "DBDEMOS") && !settings.builtin_dbdemos.empty()) {
    target.directory = settings.builtin_dbdemos;
    if (sections) target.stand_in_note = StandInNote(settings.config_file, *sections);
  } else {
    throw EDatabaseError(u"エイリアス " + quoted_alias + u" が見つかりません");
  }
  // A `..` above the root leaves the system at the root, where SQLite refuses the name:
  // the directory is made absolute and its `.` and `..` resolved by name, for the checks
  // and the messages as for SQLite.
  if (target.directory.is_relative()) {
    std::error_code error;
    const std::filesystem::path current = std::filesystem::current_path(error);
    if (!error) target.directory = current / target.directory;
  }
  target.directory = target.directory.lexically_normal();
  // The system reads a name only up to a NUL byte, so a path holding one names no
  // directory, whatever its first part names.
  const FileType type = target.directory.native().find('\0') != std::string::npos
                            ? FileType::kMissing
                            : TypeOf(target.directory);
  if (type == FileType::kMissing) {
    throw EDatabaseError(u"エイリアス " + quoted_alias + u" のディレクトリ " +
                         QuotedPath(target.directory) + u" が見つかりません");
  }
  if (type != FileType::kDirectory) {
    throw EDatabaseError(u"エイリアス " + quoted_alias + u" のパス " +
                         QuotedPath(target.directory) + u" はディレクトリではありません");
  }
  return target;
}

std::filesystem::path ResolveAlias(std::u16string_view alias, const AliasSettings& settings) {
  const AliasTarget target = ResolveAliasTarget(alias, settings);
  if (target.driver != AliasTarget::Driver::kSqlite) {
    throw EDatabaseError(
        u"エイリアス '" + std::u16string(alias) +
        u"' はサーバーのデータベースで, テーブルファイルのディレクトリではありません");
  }
  return target.directory;
}

}  // namespace tableclip
