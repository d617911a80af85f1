#include "platform/os/file_names.h"

namespace tableclip {

std::u16string_view DirectoryEnds() { return u"/"; }

std::size_t RootLength(std::string_view name) { return name.starts_with('/') ? 1 : 0; }

std::string UriPathOf(const std::filesystem::path& path) {
  // The name's bytes as they are.
  return path.native();
}

}  // namespace tableclip
