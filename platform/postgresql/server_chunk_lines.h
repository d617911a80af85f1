#pragma once

// The lines of a server cursor's rows, one chunk at a time: the pieces of a copy whose
// rows one reader fetches and several threads write as text (pieces_in_order.h).
//
// Piece i holds the rows of chunk first_chunk + i, from row `skip` of the first chunk
// on; past the last chunk there is no piece. The chunks are fetched through the one
// cursor, by whichever thread needs one next, one thread at a time; each thread then
// writes its chunk's rows on its own, the fields in the order of `columns`, each as its
// kind gives it (field_text.h) and quoted by the field list's rule (string_lists.h),
// then CR LF: the text the walk over the same rows builds, byte for byte.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/pieces_in_order.h"
#include "platform/postgresql/server_cursor.h"
#include "record_text/string_lists.h"
#include "record_text/text_settings.h"

namespace tableclip {

// What every maker of one copy shares; it outlives them.
struct ServerChunkCopy {
  ServerCursor* cursor;  // used under `reading` only
  std::mutex reading;
  std::int64_t first_chunk = 0;
  int skip = 0;  // rows of the first chunk before the copy's first
  std::vector<int> columns;
  std::vector<FieldKind> kinds;  // of each result column
  const TextSettings* settings;  // safe to use from several threads
  char delimiter = '\t';
};

class ServerChunkLines final : public PieceMaker {
 public:
  explicit ServerChunkLines(ServerChunkCopy& copy);

  std::int64_t Make(std::int64_t index, std::string& out) override;

 private:
  ServerChunkCopy& copy_;
  DelimitedLine line_;
  std::string scratch_;  // the bytes a value borrows, this thread's own
};

}  // namespace tableclip
