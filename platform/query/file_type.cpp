#include "platform/query/file_type.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/query/quoted.h"

namespace tableclip {
namespace {

FileType TypeOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileType::kRegular;
  if (S_ISDIR(mode)) return FileType::kDirectory;
  if (S_ISFIFO(mode)) return FileType::kFifo;
  if (S_ISCHR(mode) || S_ISBLK(mode)) return FileType::kDevice;
  if (S_ISSOCK(mode)) return FileType::kSocket;
  return FileType::kUnknown;
}

}  // namespace

FileType TypeOf(const std::filesystem::path& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return TypeOfMode(st.st_mode);
  return errno == ENOENT || errno == ENOTDIR ? FileType::kMissing : FileType::kUnknown;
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
    default:
      kind = u"特殊なファイル";
      break;
  }
  return std::u16string(what) + QuotedPath(path) + u" は通常のファイルではありません (" + kind +
         u")";
}

}  // namespace tableclip
