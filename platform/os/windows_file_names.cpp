#include "platform/os/file_names.h"

namespace tableclip {

std::u16string_view DirectoryEnds() { return u"/\\:"; }

std::string UriPathOf(const std::filesystem::path& path) {
  const std::u8string text = path.generic_u8string();
  return "/" + std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

}  // namespace tableclip
