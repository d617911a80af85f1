/*
 * Turns one cursor chunk into delimited text per call: the chunk is taken under the copy's shared
 * lock, then its rows are formatted with the maker's own line and scratch buffers.
 */
#include "platform/postgresql/server_chunk_lines.h"

#include <string_view>

#include "platform/postgresql/server_types.h"
#include "record_text/field_text.h"

namespace tableclip {

ServerChunkLines::ServerChunkLines(ServerChunkCopy& copy) : copy_(copy) {
  line_.SetDelimiter(copy_.delimiter);
}

std::int64_t ServerChunkLines::Make(std::int64_t index, std::string& out) {
  ServerCursor::SharedChunk chunk;
  {
    // Held for the fetch alone, since the cursor's cache and connection serve one thread at a
    // time; formatting runs outside it, in parallel.
    std::lock_guard lock(copy_.reading);
    chunk = copy_.cursor->ShareChunk(copy_.first_chunk + index);
  }
  if (!chunk.result) return kPastTheEnd;
  const PGresult* const result = chunk.result.get();
  // Read without the lock: the cursor fills its forms only in its constructor.
  const std::vector<ServerForm>& forms = copy_.cursor->Forms();
  std::int64_t records = 0;
  // With skip 3 and 5 rows, piece 0 writes rows 3 and 4 and returns 2; later pieces start at row
  // 0.
  for (int row = index == 0 ? copy_.skip : 0; row < chunk.rows; ++row) {
    line_.Clear();
    for (const int column : copy_.columns) {
      line_.AddField([&](std::string& field) {
        // A NULL has length 0: only an empty value needs the second look.
        const int length = PQgetlength(result, row, column);
        const StoredValue value =
            length == 0 && PQgetisnull(result, row, column)
                ? StoredValue::Null()
                : ReadServerValue(forms[static_cast<std::size_t>(column)],
                                  std::string_view(PQgetvalue(result, row, column),
                                                   static_cast<std::size_t>(length)),
                                  scratch_);
        // The value may borrow scratch_, so its text is written before the next column reuses that
        // buffer.
        AppendFieldText(copy_.kinds[static_cast<std::size_t>(column)], value, *copy_.settings,
                        field);
      });
    }
    const std::string_view line = line_.Line();
    out.append(line);
    out.append("\r\n");
    ++records;
  }
  return records;
}

}  // namespace tableclip
