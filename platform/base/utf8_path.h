#pragma once

// Paths and the UTF-8 text that names them. Table-file names, alias paths and messages
// are UTF-8; a std::filesystem::path made from a plain std::string would read it in the
// system's 8-bit code page on Windows (and give SQLite that code page's bytes back), so
// every crossing goes through char8_t. On POSIX both directions keep the bytes as they
// are.

#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

// The path named by UTF-8 `utf8`.
inline std::filesystem::path PathFromUtf8(std::string_view utf8) {
  return std::filesystem::path(
      std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

// The path's name in UTF-8 (on POSIX, its bytes).
inline std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// `path` with `suffix` (ASCII, e.g. "-wal") appended to its last part.
inline std::filesystem::path WithSuffix(std::filesystem::path path, std::string_view suffix) {
  path += std::filesystem::path(std::string(suffix));
  return path;
}

}  // namespace tableclip
