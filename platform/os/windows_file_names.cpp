#include "platform/os/file_names.h"

namespace tableclip {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDrive(std::string_view name, std::size_t at) {
  return name.size() >= at + 3 &&
         ((name[at] >= 'A' && name[at] <= 'Z') || (name[at] >= 'a' && name[at] <= 'z')) &&
         name[at + 1] == ':' && IsSeparator(name[at + 2]);
}

// The end of "server\share\" from `at`: two parts and the separators after each, or the
// whole name when it stops before.
std::size_t ServerShareEnd(std::string_view name, std::size_t at) {
  for (int part = 0; part < 2; ++part) {
    while (at < name.size() && !IsSeparator(name[at])) ++at;
    while (at < name.size() && IsSeparator(name[at])) ++at;
  }
  return at;
}

}  // namespace

std::u16string_view DirectoryEnds() { return u"/\\:"; }

std::size_t RootLength(std::string_view name) {
  if (IsDrive(name, 0)) return 3;
  if (name.size() < 2 || !IsSeparator(name[0]) || !IsSeparator(name[1])) return 0;
  const bool device =
      name.size() >= 4 && (name[2] == '?' || name[2] == '.') && IsSeparator(name[3]);
  if (!device) return ServerShareEnd(name, 2);
  if (IsDrive(name, 4)) return 7;
  const std::string_view rest = name.substr(4);
  if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') &&
      (rest[1] == 'N' || rest[1] == 'n') && (rest[2] == 'C' || rest[2] == 'c') &&
      IsSeparator(rest[3])) {
    return ServerShareEnd(name, 8);
  }
  // Another device ("\\?\Volume{...}\"): its name is the root.
  std::size_t end = 4;
  while (end < name.size() && !IsSeparator(name[end])) ++end;
  return end < name.size() ? end + 1 : end;
}

std::string UriPathOf(const std::filesystem::path& path) {
  // Not the generic form: the library's folds a share's leading "\\" into one '/'.
  const std::u8string text = path.u8string();
  std::string utf8(reinterpret_cast<const char*>(text.data()), text.size());
  for (char& c : utf8) c = c == '\\' ? '/' : c;
  // A share's "//server/share/..." is the URI's path as it is.
  return utf8.starts_with("//") ? utf8 : "/" + utf8;
}

}  // namespace tableclip
