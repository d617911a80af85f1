// The alias file reader on any file content: resolving an alias either gives an existing
// directory or fails with a data-access error whose message names the alias or the file;
// nothing else escapes, and nothing is written beside the alias file.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz_check.h"
#include "platform/base/errors.h"
#include "platform/query/aliases.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

using fuzz::Check;
namespace fs = std::filesystem;

// One directory for the whole run: the alias file, a data directory that `path = data`
// names, and the sample directory of the built-in DBDEMOS.
struct Scene {
  fs::path root;
  AliasSettings settings;

  Scene() {
    std::string pattern = (fs::temp_directory_path() / "tableclip-aliases-fuzz-XXXXXX").string();
    Check(mkdtemp(pattern.data()) != nullptr, "a scratch directory can be made");
    root = pattern;
    fs::create_directory(root / "data");
    fs::create_directory(root / "sample");
    settings.config_file = root / "aliases.ini";
    settings.builtin_dbdemos = root / "sample";
  }
  ~Scene() {
    std::error_code error;
    fs::remove_all(root, error);
  }
};

std::string Listing(const fs::path& directory) {
  std::string names;
  for (const auto& entry : fs::directory_iterator(directory)) {
    names += entry.path().filename().string() + "\n";
  }
  return names;
}

}  // namespace
}  // namespace tableclip

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tableclip;
  static Scene scene;
  static const std::string listing_before = [] {
    std::ofstream(scene.settings.config_file).flush();
    return Listing(scene.root);
  }();
  const std::string content(reinterpret_cast<const char*>(data), size);
  {
    std::ofstream out(scene.settings.config_file, std::ios::binary | std::ios::trunc);
    out << content;
    Check(static_cast<bool>(out.flush()), "the alias file can be written");
  }
  for (const std::u16string alias : {u"DBDEMOS", u"dbdemos", u"other", u""}) {
    const std::string detail = "alias '" + Utf16ToUtf8(alias) + "' in:\n" + content;
    try {
      const fs::path directory = ResolveAlias(alias, scene.settings);
      Check(directory.string().find('\0') == std::string::npos,
            "a resolved directory has no NUL in its name", detail);
      Check(fs::is_directory(directory), "a resolved alias is a directory", detail);
    } catch (const EDatabaseError& error) {
      const std::u16string& message = error.Message();
      const std::u16string file = Utf8ToUtf16(scene.settings.config_file.string());
      Check(message.find(u"'" + alias + u"'") != std::u16string::npos ||
                message.find(file) != std::u16string::npos,
            "an error names the alias or the alias file",
            detail + "\nmessage: " + Utf16ToUtf8(message));
    }
  }
  Check(Listing(scene.root) == listing_before, "nothing is written beside the alias file", content);
  return 0;
}
