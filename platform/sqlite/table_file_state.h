#pragma once

// Table files as the file system shows them, looked at without opening anything that
// could block: stat() first, and a file is opened (non-blocking) only once it is known to
// be a regular file.
//
// A table file may have three files beside it that SQLite opens on its own: `-journal`
// (rollback journal), `-wal` and `-shm` (write-ahead log and its index). A FIFO or device
// under one of those names would block SQLite's open() for ever, so each is checked
// before SQLite touches the table file: missing or a regular file (a symlink to one too).
//
// The state of a table file is what stat() shows of it and of its -wal: identity, size
// and times. It tells an immutable reader (read_policy.h), which SQLite cannot tell,
// that another program wrote to the file or came to write (a -wal appeared). Nothing
// here opens a file: closing any descriptor of a file drops every lock the process
// holds on it, SQLite's included.

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/file_stamp.h"
#include "platform/query/file_type.h"

namespace tableclip {

// Throws EDatabaseError naming table file `file_name` of alias `alias` when `file` is
// missing ("… がエイリアス … のディレクトリ … にありません"), or is no regular file, saying
// what it is ("テーブルファイル '…' は通常のファイルではありません (ディレクトリ)"); and
// naming the file when its -journal, -wal or -shm exists and is no regular file.
void CheckTableFile(const std::filesystem::path& file, std::string_view file_name,
                    std::u16string_view alias, const std::filesystem::path& directory);

// Each file's part is its stamp (file_stamp.h).
struct TableFileState {
  FileStamp file;
  FileStamp wal;
  bool shm_exists = false;

  bool operator==(const TableFileState&) const = default;
};

// The state of table file `file` now; a file that is missing or no regular file counts
// as missing. Never throws.
TableFileState StateOf(const std::filesystem::path& file);

}  // namespace tableclip
