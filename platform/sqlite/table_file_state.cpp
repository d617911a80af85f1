/*
 * Judges a table file and the files beside it by type and stamp alone: CheckTableFile turns an
 * unsuitable one into an error, and StateOf takes a snapshot that compares equal to a later one
 * while nothing it holds has changed.
 */
#include "platform/sqlite/table_file_state.h"

#include "platform/base/errors.h"
#include "platform/base/utf8_path.h"
#include "platform/query/quoted.h"
#include "record_text/utf.h"

namespace tableclip {

void CheckTableFile(const std::filesystem::path& file, std::string_view file_name,
                    std::u16string_view alias, const std::filesystem::path& directory) {
  const FileType type = TypeOf(file);
  if (type == FileType::kMissing) {
    throw EDatabaseError(u"テーブルファイル '" + Utf8ToUtf16(file_name) + u"' がエイリアス '" +
                         std::u16string(alias) + u"' のディレクトリ " + QuotedPath(directory) +
                         u" にありません");
  }
  // kUnknown passes here and in the loop below, so returning normally does not prove the file
  // regular.
  if (type != FileType::kRegular && type != FileType::kUnknown) {
    throw EDatabaseError(NotRegularMessage(u"テーブルファイル ", file, type));
  }
  for (const char* suffix : {"-journal", "-wal", "-shm"}) {
    const std::filesystem::path side = WithSuffix(file, suffix);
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
  state.wal = StampOf(WithSuffix(file, "-wal"));
  // No stamp is kept for -shm: WAL readers write to it too, so its times could move with the data
  // unchanged.
  state.shm_exists = TypeOf(WithSuffix(file, "-shm")) == FileType::kRegular;
  return state;
}

}  // namespace tableclip
