#pragma once

// How the system writes a file's name: what ends a directory in it, and how an absolute
// path reads as the path of a file: URI.

#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

// The characters after which a file's own name begins: "/" (POSIX); "\", "/" and a
// drive's ":" (Windows: "C:\dir\a.exe", "C:a.exe").
std::u16string_view DirectoryEnds();

// Absolute path `path` as a file: URI's path, in UTF-8 with '/' between its parts, not yet
// escaped: "/data/customer.db"; Windows "/C:/data/customer.db" (SQLite drops the slash
// before the drive letter).
std::string UriPathOf(const std::filesystem::path& path);

}  // namespace tableclip
