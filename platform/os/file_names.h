#pragma once

// How the system writes a file's name: what ends a directory in it, where an absolute
// name's root ends, and how an absolute path reads as the path of a file: URI.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

// The characters after which a file's own name begins: "/" (POSIX); "\", "/" and a
// drive's ":" (Windows: "C:\dir\a.exe", "C:a.exe").
std::u16string_view DirectoryEnds();

// How many bytes at the front of the UTF-8 name `name` are its root: where an absolute
// name starts, the part that `..` never climbs above; 0 when the system reads `name` as
// relative to some folder. POSIX: "/". Windows, with '/' as well as '\' between parts:
// a drive "C:\", a share "\\server\share\", a long name "\\?\C:\" or
// "\\?\UNC\server\share\" (or "\\.\" for "\\?\"); "\dir" and "C:dir" depend on the
// current drive and its folder, so they count as relative.
std::size_t RootLength(std::string_view name);

// Absolute path `path` as a file: URI's path, in UTF-8 with '/' between its parts, not yet
// escaped: "/data/customer.db"; Windows "/C:/data/customer.db" (SQLite drops the slash
// before the drive letter), a share's "//server/share/customer.db".
std::string UriPathOf(const std::filesystem::path& path);

}  // namespace tableclip
