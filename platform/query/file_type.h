#pragma once

// What a path names in the file system, looked at with stat() alone (its status), so that nothing
// that could block (a FIFO, a device) is ever opened to find out. The alias file, an
// alias's directory and the table files are all checked this way before anything reads
// them.

#include <filesystem>
#include <string>
#include <string_view>

namespace tableclip {

enum class FileType { kMissing, kRegular, kDirectory, kFifo, kDevice, kSocket, kUnknown };

// What `path` names, following symlinks. kUnknown when stat() fails for a reason other
// than a missing entry (no permission to search a directory): whoever opens it then
// reports that.
FileType TypeOf(const std::filesystem::path& path);

// The error text "'<path>' は通常のファイルではありません (<what it is>)" after `what`
// ("テーブルファイル ", "エイリアスの設定ファイル ").
std::u16string NotRegularMessage(std::u16string_view what, const std::filesystem::path& path,
                                 FileType type);

}  // namespace tableclip
