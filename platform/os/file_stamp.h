#pragma once

// A file's identity and times as the file system shows them, looked at without opening
// anything that could block or touch another program's locks. POSIX: stat(), device and
// inode, st_mtim and st_ctim (posix_file_stamp.cpp). Windows: the volume and file index
// for device and inode, the last write and the creation time (windows_file_stamp.cpp).

#include <cstdint>
#include <filesystem>

namespace tableclip {

struct FileStamp {
  bool exists = false;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of `path` now: missing when it is missing or no regular file. Never throws.
FileStamp StampOf(const std::filesystem::path& path);

}  // namespace tableclip
