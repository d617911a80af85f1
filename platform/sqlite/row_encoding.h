#pragma once

// How the row cache keeps a row. A chunk's rows lie one after another in one byte arena,
// each laid out as
//
//   [one 8-byte slot per field] [one tag byte per field] [the bytes of its texts and blobs]
//
// A slot holds an integer or a real itself (its bytes), or for a text or a blob the
// offset of its bytes from the row's start (low 32 bits) and their length (high 32 bits);
// the tag (RowTag) says which, or that the field is NULL. So any field of a cached row is
// read without walking the others. Offsets are kept in 32 bits: a row past 4 GiB is
// refused before it counts, so the places written short are never read.
//
// A text or a blob longer than a bound the cache sets (ValueHeads) is kept as its head
// alone: its bytes are its whole length (8 bytes) and then its first bytes, and its tag
// says so (kTextHead, kBlobHead). What shows a value needs no more; whoever needs the
// whole value reads it again from the database.
//
// Both directions are inline: a walk encodes and decodes millions of fields.

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "record_text/stored_value.h"

namespace tableclip {

enum class RowTag : unsigned char { kNull, kInteger, kReal, kText, kBlob, kTextHead, kBlobHead };

// Which values a row keeps whole: texts and blobs of at most `whole_up_to` bytes; a longer
// one keeps its first `head` bytes (head <= whole_up_to).
struct ValueHeads {
  std::size_t whole_up_to = SIZE_MAX;
  std::size_t head = 0;
};

// Most field texts are a few dozen bytes: two overlapping loads and stores copy them
// without the call a memcpy of unknown size costs.
inline void CopyBytes(char* to, const char* from, std::size_t size) {
  if (size > 32) {
    std::memcpy(to, from, size);
  } else if (size >= 16) {
    char a[16], b[16];
    std::memcpy(a, from, 16);
    std::memcpy(b, from + size - 16, 16);
    std::memcpy(to, a, 16);
    std::memcpy(to + size - 16, b, 16);
  } else if (size >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, from, 8);
    std::memcpy(&b, from + size - 8, 8);
    std::memcpy(to, &a, 8);
    std::memcpy(to + size - 8, &b, 8);
  } else if (size >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, from, 4);
    std::memcpy(&b, from + size - 4, 4);
    std::memcpy(to, &a, 4);
    std::memcpy(to + size - 4, &b, 4);
  } else if (size > 0) {
    to[0] = from[0];
    to[size / 2] = from[size / 2];
    to[size - 1] = from[size - 1];
  }
}

// Field `field` of the row that starts at `row` and has `columns` fields. Text and blob
// bytes point into the row.
inline StoredValue DecodeField(const char* row, int columns, int field) {
  std::uint64_t slot;
  std::memcpy(&slot, row + 8 * field, sizeof slot);
  StoredValue value;
  switch (static_cast<RowTag>(row[8 * columns + field])) {
    case RowTag::kInteger:
      value.storage = StoredValue::Storage::kInteger;
      std::memcpy(&value.integer, &slot, sizeof slot);
      break;
    case RowTag::kReal:
      value.storage = StoredValue::Storage::kReal;
      std::memcpy(&value.real, &slot, sizeof slot);
      break;
    case RowTag::kText:
      value.storage = StoredValue::Storage::kText;
      value.bytes = {row + static_cast<std::uint32_t>(slot), static_cast<std::size_t>(slot >> 32)};
      break;
    case RowTag::kBlob:
      value.storage = StoredValue::Storage::kBlob;
      value.bytes = {row + static_cast<std::uint32_t>(slot), static_cast<std::size_t>(slot >> 32)};
      break;
    case RowTag::kTextHead:
    case RowTag::kBlobHead:
      value.storage = static_cast<RowTag>(row[8 * columns + field]) == RowTag::kTextHead
                          ? StoredValue::Storage::kText
                          : StoredValue::Storage::kBlob;
      value.bytes = {row + static_cast<std::uint32_t>(slot) + 8,
                     static_cast<std::size_t>(slot >> 32) - 8};
      break;
    default:
      break;
  }
  return value;
}

// The length of field `field`'s whole text or blob, of which DecodeField may give only the
// head; 0 for any other value.
inline std::size_t DecodeWholeSize(const char* row, int columns, int field) {
  std::uint64_t slot;
  std::memcpy(&slot, row + 8 * field, sizeof slot);
  switch (static_cast<RowTag>(row[8 * columns + field])) {
    case RowTag::kText:
    case RowTag::kBlob:
      return static_cast<std::size_t>(slot >> 32);
    case RowTag::kTextHead:
    case RowTag::kBlobHead: {
      std::uint64_t whole;
      std::memcpy(&whole, row + static_cast<std::uint32_t>(slot), sizeof whole);
      return static_cast<std::size_t>(whole);
    }
    default:
      return 0;
  }
}

// Appends the row `statement` stands on (`columns` fields) to `chunk`, an arena with
// `data`, `size`, `capacity` and the `row_offsets` of its rows, its texts and blobs kept as
// `heads` says. `grow(need, keep)` makes
// room for `need` bytes keeping the first `keep` (the arena moves); `fail(code)` throws:
// with SQLITE_NOMEM when SQLite could not give a value, SQLITE_TOOBIG for a row past
// 4 GiB.
template <typename Chunk, typename Grow, typename Fail>
inline void EncodeRow(sqlite3_stmt* const statement, const int columns, const ValueHeads& heads,
                      Chunk& chunk, const Grow& grow, const Fail& fail) {
  const std::size_t start = chunk.size;
  std::size_t end = start + 9 * static_cast<std::size_t>(columns);
  if (end > chunk.capacity) grow(end, start);
  char* data = chunk.data.get();
  std::size_t capacity = chunk.capacity;
  const std::size_t tags = start + 8 * static_cast<std::size_t>(columns);
  // The columns' values are read through their handles: each sqlite3_column_* call costs
  // a lookup of its own, and a walk makes millions of them. The connection has no mutex
  // and the values are read before the next step, so the unprotected handles are safe.
  for (int i = 0; i < columns; ++i) {
    sqlite3_value* const value = sqlite3_column_value(statement, i);
    std::uint64_t slot = 0;
    RowTag tag;
    const int type = sqlite3_value_type(value);
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
      tag = type == SQLITE_TEXT ? RowTag::kText : RowTag::kBlob;
      const void* bytes = tag == RowTag::kText ? static_cast<const void*>(sqlite3_value_text(value))
                                               : sqlite3_value_blob(value);
      const auto whole = static_cast<std::size_t>(sqlite3_value_bytes(value));
      if (!bytes && whole > 0) fail(SQLITE_NOMEM);
      const bool cut = whole > heads.whole_up_to;
      // A head is kept after the whole length.
      const std::size_t kept = cut ? heads.head : whole;
      const std::size_t size = cut ? 8 + kept : whole;
      if (end + size > capacity) {
        grow(end + size, end);
        data = chunk.data.get();
        capacity = chunk.capacity;
      }
      if (cut) {
        tag = tag == RowTag::kText ? RowTag::kTextHead : RowTag::kBlobHead;
        const std::uint64_t length = whole;
        std::memcpy(data + end, &length, sizeof length);
        CopyBytes(data + end + 8, static_cast<const char*>(bytes), kept);
      } else {
        CopyBytes(data + end, static_cast<const char*>(bytes), size);
      }
      slot = (end - start) | (static_cast<std::uint64_t>(size) << 32);
      end += size;
    } else if (type == SQLITE_INTEGER) {
      tag = RowTag::kInteger;
      const sqlite3_int64 v = sqlite3_value_int64(value);
      std::memcpy(&slot, &v, sizeof slot);
    } else if (type == SQLITE_FLOAT) {
      tag = RowTag::kReal;
      const double v = sqlite3_value_double(value);
      std::memcpy(&slot, &v, sizeof slot);
    } else {
      tag = RowTag::kNull;
    }
    std::memcpy(data + start + 8 * static_cast<std::size_t>(i), &slot, sizeof slot);
    data[tags + i] = static_cast<char>(tag);
  }
  // A field's place is kept in 32 bits: a row past 4 GiB is refused (before it counts,
  // so the places written short are never read).
  if (end - start > UINT32_MAX) fail(SQLITE_TOOBIG);
  chunk.row_offsets.push_back(start);
  chunk.size = end;
}

}  // namespace tableclip
