// StampOf on Windows: the file's volume and index stand for device
// and inode, its last write for the modification and its creation for the change time.
// The handle asks for attributes only and shares everything, so that it neither blocks
// another program's open, rename or delete nor touches SQLite's locks (Windows' locks
// belong to the handle that took them, not to the file).

#include <windows.h>

#include "platform/os/file_stamp.h"

namespace tableclip {
namespace {

std::int64_t Ticks(const FILETIME& time) {
  return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) |
                                   time.dwLowDateTime);
}

}  // namespace

FileStamp StampOf(const std::filesystem::path& path) {
  FileStamp stamp;
  HANDLE file = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return stamp;
  BY_HANDLE_FILE_INFORMATION info;
  const bool read = GetFileType(file) == FILE_TYPE_DISK &&
                    GetFileInformationByHandle(file, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  CloseHandle(file);
  if (!read) return stamp;
  stamp.exists = true;
  stamp.device = info.dwVolumeSerialNumber;
  stamp.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  stamp.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                         info.nFileSizeLow);
  // 100 ns ticks; only equality matters.
  stamp.modified_ns = Ticks(info.ftLastWriteTime) * 100;
  stamp.changed_ns = Ticks(info.ftCreationTime) * 100;
  return stamp;
}

}  // namespace tableclip
