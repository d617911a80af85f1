/*
 * Sorts a path by one status query into the few kinds callers tell apart, and words the error for
 * a path that names something other than a regular file.
 */
#include "platform/query/file_type.h"

#include <system_error>

#include "platform/query/quoted.h"

namespace tableclip {

FileType TypeOf(const std::filesystem::path& path) {
  // status() is stat() on POSIX and opens nothing either on Windows; a missing entry
  // (ENOENT, ENOTDIR) is not_found without an error.
  std::error_code error;
  switch (std::filesystem::status(path, error).type()) {
    case std::filesystem::file_type::not_found:
      return FileType::kMissing;
    case std::filesystem::file_type::regular:
      return FileType::kRegular;
    case std::filesystem::file_type::directory:
      return FileType::kDirectory;
    case std::filesystem::file_type::fifo:
      return FileType::kFifo;
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return FileType::kDevice;
    case std::filesystem::file_type::socket:
      return FileType::kSocket;
    default:
      // A status that failed, as on a directory without search permission, lands here too: the
      // error code overload reports it by type instead of throwing.
      return FileType::kUnknown;
  }
}

std::u16string NotRegularMessage(std::u16string_view what, const std::filesystem::path& path,
                                 FileType type) {
  std::u16string kind;
  switch (type) {
    case FileType::kDirectory:
      kind = u"ディレクトリ";
      break;
    case FileType::kFifo:
      kind = u"名前付きパイプ";
      break;
    case FileType::kDevice:
      kind = u"デバイス";
      break;
    case FileType::kSocket:
      kind = u"ソケット";
      break;
    // Missing, regular and unknown would get this wording as well; the alias file's reader rules
    // all three out before it asks for a message.
    default:
      kind = u"特殊なファイル";
      break;
  }
  return std::u16string(what) + QuotedPath(path) + u" は通常のファイルではありません (" + kind +
         u")";
}

}  // namespace tableclip
