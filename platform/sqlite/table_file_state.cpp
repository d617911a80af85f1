#include "platform/sqlite/table_file_state.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/errors.h"
#include "record_text/utf.h"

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

std::u16string Quoted(const std::filesystem::path& path) {
  return u"'" + Utf8ToUtf16(path.string()) + u"'";
}

std::int64_t Nanoseconds(const timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

FileStamp StampOf(const std::filesystem::path& path) {
  FileStamp stamp;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return stamp;
  stamp.exists = true;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = st.st_size;
  stamp.modified_ns = Nanoseconds(st.st_mtim);
  stamp.changed_ns = Nanoseconds(st.st_ctim);
  return stamp;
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
  return std::u16string(what) + Quoted(path) + u" は通常のファイルではありません (" + kind + u")";
}

void CheckTableFile(const std::filesystem::path& file, std::string_view file_name,
                    std::u16string_view alias, const std::filesystem::path& directory) {
  const FileType type = TypeOf(file);
  if (type == FileType::kMissing) {
    throw EDatabaseError(u"テーブルファイル '" + Utf8ToUtf16(file_name) + u"' がエイリアス '" +
                         std::u16string(alias) + u"' のディレクトリ " + Quoted(directory) +
                         u" にありません");
  }
  if (type != FileType::kRegular && type != FileType::kUnknown) {
    throw EDatabaseError(NotRegularMessage(u"テーブルファイル ", file, type));
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::filesystem::path side = file.string() + suffix;
    const FileType side_type = TypeOf(side);
    if (side_type != FileType::kMissing && side_type != FileType::kRegular &&
        side_type != FileType::kUnknown) {
      throw EDatabaseError(NotRegularMessage(u"テーブルファイルに付くファイル ", side, side_type));
    }
  }
}

TableFileState StateOf(const std::filesystem::path& file) {
  TableFileState state;
  state.file = StampOf(file);
  state.wal = StampOf(file.string() + "-wal");
  state.shm_exists = TypeOf(file.string() + "-shm") == FileType::kRegular;
  return state;
}

}  // namespace tableclip
