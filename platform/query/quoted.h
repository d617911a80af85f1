#pragma once

// How messages name what they are about: a file, an alias's value, a server, a user
// between single quotes, as UTF-16 for the error box ('/data/customer.db'). The quotes
// mark where the name ends; nothing inside is escaped, since a message is only read.

#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

// `text` (UTF-8) between single quotes.
std::u16string Quoted(std::string_view text);

// The path's bytes between single quotes (a name of its own: a std::string would convert
// to a path as readily as to a string_view).
std::u16string QuotedPath(const std::filesystem::path& path);

}  // namespace tableclip
