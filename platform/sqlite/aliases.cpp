// The alias file is a plain INI file read as UTF-8 (a leading byte-order mark is
// skipped): `[name]` starts the section of alias `name`, `path = DIR` gives its
// directory. Lines whose first non-blank character is ';' or '#' are comments; keys
// and section names ignore case and surrounding blanks; the value is taken up to the end
// of the line with surrounding blanks removed, so a path may contain ';', '#' or '='.
// A relative path is taken from the file's own directory. When a section appears twice,
// the first one counts. A missing file is no error (only the built-in DBDEMOS is
// known then); a file that exists but cannot be read is one, since the aliases the user
// wrote in it would otherwise vanish without a word.

#include "platform/sqlite/aliases.h"

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "platform/errors.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::string_view Trim(std::string_view s) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::u16string Quoted(const std::filesystem::path& path) {
  return u"'" + Utf8ToUtf16(path.string()) + u"'";
}

struct AliasEntry {
  bool has_path = false;
  std::string path;
};

// The entry of section `alias` in the alias file, or nothing when the file does not
// exist or has no such section.
std::optional<AliasEntry> FindInFile(const std::filesystem::path& file, std::string_view alias) {
  std::error_code error;
  if (file.empty() || !std::filesystem::exists(file, error)) return std::nullopt;
  std::ifstream in(file, std::ios::binary);
  // A directory opens like a file here, and then reads as nothing.
  const bool readable = in && std::filesystem::is_regular_file(file, error);
  std::stringstream content;
  if (readable) content << in.rdbuf();
  if (!readable || !in) {
    throw EDatabaseError(u"エイリアスの設定ファイル " + Quoted(file) + u" を読めません");
  }
  std::string text = content.str();
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);

  std::optional<AliasEntry> found;
  bool in_section = false;
  std::istringstream lines(text);
  for (std::string raw; std::getline(lines, raw);) {
    const std::string_view line = Trim(raw);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[') {
      if (found) break;
      const std::size_t close = line.find(']');
      const std::string_view name = Trim(
          line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
      in_section = EqualsIgnoringCase(name, alias);
      if (in_section) found.emplace();
      continue;
    }
    if (!in_section) continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    if (EqualsIgnoringCase(Trim(line.substr(0, equals)), "path") && !found->has_path) {
      found->has_path = true;
      found->path = std::string(Trim(line.substr(equals + 1)));
    }
  }
  return found;
}

}  // namespace

AliasSettings AliasSettings::FromEnvironment() {
  AliasSettings settings;
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  std::filesystem::path config_home;
  if (xdg && *xdg) {
    config_home = xdg;
  } else if (home && *home) {
    config_home = std::filesystem::path(home) / ".config";
  }
  if (!config_home.empty()) settings.config_file = config_home / "tableclip" / "aliases.ini";

  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) {
    settings.builtin_dbdemos = (exe.parent_path() / TABLECLIP_SAMPLE_FROM_BIN).lexically_normal();
  }
  return settings;
}

std::filesystem::path ResolveAlias(std::u16string_view alias, const AliasSettings& settings) {
  const std::string name = Utf16ToUtf8(alias);
  const std::u16string quoted_alias = u"'" + std::u16string(alias) + u"'";
  std::filesystem::path directory;
  if (const std::optional<AliasEntry> entry = FindInFile(settings.config_file, name)) {
    if (!entry->has_path || entry->path.empty()) {
      throw EDatabaseError(u"エイリアス " + quoted_alias +
                           u" のディレクトリ (path) が設定ファイル " +
                           Quoted(settings.config_file) + u" に書かれていません");
    }
    directory = entry->path;
    if (directory.is_relative()) directory = settings.config_file.parent_path() / directory;
  } else if (EqualsIgnoringCase(name, "DBDEMOS") && !settings.builtin_dbdemos.empty()) {
    directory = settings.builtin_dbdemos;
  } else {
    throw EDatabaseError(u"エイリアス " + quoted_alias + u" が見つかりません");
  }
  std::error_code error;
  if (!std::filesystem::is_directory(directory, error)) {
    throw EDatabaseError(u"エイリアス " + quoted_alias + u" のディレクトリ " + Quoted(directory) +
                         u" が見つかりません");
  }
  return directory;
}

}  // namespace tableclip
