#include "platform/odbc/odbc_cursor.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <utility>

#include "platform/base/errors.h"
#include "platform/query/local_sql.h"
#include "platform/query/quoted.h"
#include "record_text/ascii.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::string Stem(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  return std::string(file_name.substr(0, dot == 0 ? file_name.size() : dot));
}

// The most rows one SQLFetch brings: enough to make the round trips cheap, few enough
// for the block's buffers to stay small.
constexpr int kMaxBlockRows = 512;
// A long column's buffer in the block: most values fit; a longer one is read again by
// SQLGetData.
constexpr SQLLEN kLongBoundBytes = 2048;
// A copy fetches its rows into parts of the bound blocks, each of whole chunks and of at
// least kCopyPartRows rows, one SQLFetch each where the driver lets it: the PostgreSQL
// driver then brings as many a round trip. While the lines of one part are made, the next
// is fetched.
constexpr std::int64_t kCopyParts = 2;
constexpr std::int64_t kCopyPartRows = 4096;
// The most a copy's parts of bound buffers may take; wider rows are walked.
constexpr std::size_t kMostCopyBlockBytes = std::size_t{64} << 20;

// What the calls' thread fills and the driver writes to: the result's columns, bound
// column-wise a block at a time. The bound buffers are blocks of one arena, one after
// another: column c's values of a block at `data[c]` from the block's start, their
// lengths at `lengths[c]`; the driver fills the block at `offset` from the first
// (SQL_ATTR_ROW_BIND_OFFSET_PTR), so that a copy fetches the next rows into one block
// while the rows of another are read.
struct Binding {
  std::vector<OdbcColumn> columns;
  SQLULEN block_rows = 1;  // of the blocks as they are laid out
  SQLULEN walk_rows = 1;   // of a walk's blocks; a copy's may be larger
  std::size_t bound = 0;   // the columns bound; those after them are read by SQLGetData
  std::unique_ptr<char[]> arena;
  std::size_t blocks = 0;  // the arena's
  std::size_t block_stride = 0;
  std::vector<std::size_t> data;
  std::vector<std::size_t> lengths;
  SQLULEN offset = 0;
  SQLULEN fetched = 0;
  std::size_t chunk_bytes = 0;  // the texts of the last chunk, to make room for the next

  const char* Value(std::size_t block, std::size_t column, SQLULEN row) const {
    return arena.get() + block * block_stride + data[column] +
           row * static_cast<std::size_t>(columns[column].buffer_bytes);
  }
  SQLLEN Length(std::size_t block, std::size_t column, SQLULEN row) const {
    SQLLEN length;
    std::memcpy(&length,
                arena.get() + block * block_stride + lengths[column] + row * sizeof(SQLLEN),
                sizeof length);
    return length;
  }
};

// The bytes one row takes in a block of the arena, about.
std::size_t BoundRowBytes(const Binding& binding) {
  std::size_t bytes = 0;
  for (std::size_t i = 0; i < binding.bound; ++i) {
    bytes += static_cast<std::size_t>(binding.columns[i].buffer_bytes) + sizeof(SQLLEN);
  }
  return bytes;
}

// Binds the bound columns to an arena of `blocks` blocks, the one they had replaced.
SQLRETURN BindBlocks(SQLHSTMT s, Binding& binding, std::size_t blocks) {
  constexpr std::size_t kAlign = alignof(std::max_align_t);
  const auto aligned = [](std::size_t bytes) { return (bytes + kAlign - 1) / kAlign * kAlign; };
  std::size_t at = 0;
  binding.data.assign(binding.bound, 0);
  binding.lengths.assign(binding.bound, 0);
  for (std::size_t i = 0; i < binding.bound; ++i) {
    binding.data[i] = at;
    at += aligned(static_cast<std::size_t>(binding.columns[i].buffer_bytes) * binding.block_rows);
    binding.lengths[i] = at;
    at += aligned(sizeof(SQLLEN) * binding.block_rows);
  }
  binding.block_stride = std::max<std::size_t>(at, kAlign);
  // Cleared: a driver may write fewer bytes than the C type holds (the MariaDB driver
  // writes a BIT as one byte).
  binding.arena.reset(new char[binding.block_stride * blocks]());
  binding.blocks = blocks;
  binding.offset = 0;
  for (std::size_t i = 0; i < binding.bound; ++i) {
    const OdbcColumn& column = binding.columns[i];
    const SQLRETURN code = SQLBindCol(
        s, static_cast<SQLUSMALLINT>(i + 1), column.c_type, binding.arena.get() + binding.data[i],
        column.buffer_bytes, reinterpret_cast<SQLLEN*>(binding.arena.get() + binding.lengths[i]));
    if (!Succeeded(code)) return code;
  }
  return SQL_SUCCESS;
}

struct Described {
  OdbcResult result;
  std::vector<OdbcCursor::Column> columns;
};

// The result's columns, described by the driver, and the binding made for them. Long
// columns are bound with a buffer of kLongBoundBytes where the driver lets SQLGetData read
// a bound column again (SQL_GD_BOUND, in any order); in blocks where it does so for any
// row of the block too (SQL_GD_BLOCK). Elsewhere the long columns and those after the first
// of them are read by SQLGetData only, one row at a time. The MariaDB driver says it reads
// any row of a block but gives nothing past the block's first: there, a row at a time.
SQLRETURN Describe(SQLHSTMT s, int rows_per_chunk, OdbcTextFetch texts, SQLUINTEGER getdata,
                   bool getdata_first_row_only, Binding& binding,
                   std::vector<OdbcCursor::Column>& columns) {
  SQLSMALLINT count = 0;
  SQLRETURN code = SQLNumResultCols(s, &count);
  if (!Succeeded(code)) return code;
  bool any_long = false;
  std::size_t before_long = 0;
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(count); ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT name_units = 0;
    OdbcColumnType type;
    SQLSMALLINT nullable = 0;
    code = SQLDescribeColW(s, i, name, 256, &name_units, &type.sql_type, &type.size, &type.scale,
                           &nullable);
    if (!Succeeded(code)) return code;
    SQLLEN is_unsigned = SQL_FALSE;
    SQLColAttributeW(s, i, SQL_DESC_UNSIGNED, nullptr, 0, nullptr, &is_unsigned);
    type.is_unsigned = is_unsigned == SQL_TRUE;
    const OdbcColumn column = ColumnFromOdbcType(type, texts);
    any_long = any_long || column.long_data;
    if (!any_long) before_long = i;
    binding.columns.push_back(column);
    columns.push_back(
        {Utf16ToUtf8(WideText(name, std::clamp<SQLSMALLINT>(name_units, 0, 255))), column.kind});
  }
  constexpr SQLUINTEGER kBoundAgain = SQL_GD_ANY_COLUMN | SQL_GD_ANY_ORDER | SQL_GD_BOUND;
  const bool bind_long = (getdata & kBoundAgain) == kBoundAgain;
  binding.bound = bind_long ? binding.columns.size() : before_long;
  if (bind_long) {
    for (OdbcColumn& column : binding.columns) {
      if (column.long_data) column.buffer_bytes = kLongBoundBytes;
    }
  }
  int block = 1;
  if (!any_long || (bind_long && (getdata & SQL_GD_BLOCK) != 0 && !getdata_first_row_only)) {
    for (int rows = std::min(rows_per_chunk, kMaxBlockRows); rows > 1; --rows) {
      if (rows_per_chunk % rows == 0) {
        block = rows;
        break;
      }
    }
  }
  SQLSetStmtAttrW(s, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(SQL_BIND_BY_COLUMN), 0);
  SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE,
                  reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(block)), 0);
  SQLULEN granted = 1;
  SQLGetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr);
  // A driver that gives fewer rows than asked gives one at a time: the chunks stay whole.
  binding.block_rows = granted == static_cast<SQLULEN>(block) ? granted : 1;
  if (binding.block_rows == 1) {
    SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(SQLULEN{1}), 0);
  }
  binding.walk_rows = binding.block_rows;
  SQLSetStmtAttrW(s, SQL_ATTR_ROWS_FETCHED_PTR, &binding.fetched, 0);
  SQLSetStmtAttrW(s, SQL_ATTR_ROW_BIND_OFFSET_PTR, &binding.offset, 0);
  return BindBlocks(s, binding, 1);
}

// Makes each SQLFetch bring `rows` rows (SQL_ATTR_ROW_ARRAY_SIZE), for blocks laid out
// for them by the next BindBlocks; where the driver gives fewer, the rows stay as they
// were.
void SetBlockRows(SQLHSTMT s, Binding& binding, SQLULEN rows) {
  if (rows == binding.block_rows) return;
  SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(rows), 0);
  SQLULEN granted = 0;
  SQLGetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, &granted, 0, nullptr);
  if (granted == rows) {
    binding.block_rows = rows;
  } else {
    SQLSetStmtAttrW(s, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(binding.block_rows),
                    0);
  }
}

// A value SQLGetData read while its row was the current one: a long value longer than
// its buffer, or one of a column not bound. `cell` is row * columns + column, the rows
// counted from the first block fetched into.
struct GotValue {
  std::size_t cell = 0;
  bool null = false;
  std::string bytes;
};

// Rows fetched into blocks of the binding, from `first_block` on, one after another.
struct FetchedRows {
  OdbcResult result;
  std::size_t first_block = 0;
  int rows = 0;
  bool end = false;
  std::int64_t skipped = 0;
  int truncated_column = -1;  // a bound value longer than its column's size
  std::vector<GotValue> got;  // in the order of their cells
};

// The value of column `index` (0-based) of the current row by SQLGetData, piece by piece.
SQLRETURN GetData(SQLHSTMT s, const OdbcColumn& column, SQLUSMALLINT number, std::string& raw,
                  bool& is_null) {
  raw.clear();
  is_null = false;
  const bool text = column.c_type == SQL_C_WCHAR;
  const bool pieces = text || column.c_type == SQL_C_BINARY || column.c_type == SQL_C_CHAR;
  char buffer[16384];
  const SQLLEN room = pieces ? sizeof buffer : std::max<SQLLEN>(column.buffer_bytes, 1);
  // A text piece ends with a terminator, which is not part of the value.
  const SQLLEN end_bytes = text ? sizeof(SQLWCHAR) : column.c_type == SQL_C_CHAR ? 1 : 0;
  for (;;) {
    SQLLEN length = 0;
    const SQLRETURN code = SQLGetData(s, number, column.c_type, buffer, room, &length);
    if (code == SQL_NO_DATA) return SQL_SUCCESS;
    if (!Succeeded(code)) return code;
    if (length == SQL_NULL_DATA) {
      is_null = true;
      return SQL_SUCCESS;
    }
    if (!pieces) {
      raw.assign(buffer, static_cast<std::size_t>(room));
      return SQL_SUCCESS;
    }
    const bool cut = length == SQL_NO_TOTAL || length > room - end_bytes;
    const SQLLEN got = cut ? room - end_bytes : length;
    // Whole UTF-16 units only.
    raw.append(buffer, static_cast<std::size_t>(text ? got - got % 2 : got));
    if (!cut) return SQL_SUCCESS;
  }
}

// Whether a column's values are as long as the driver says (the others fill their C type).
bool Sized(const OdbcColumn& column) {
  return column.form == OdbcForm::kText || column.form == OdbcForm::kUtf8Text ||
         column.form == OdbcForm::kBytes || column.form == OdbcForm::kDecimalText;
}

// Whether a bound value's length says it did not fit its buffer.
bool Cut(const OdbcColumn& column, SQLLEN length) {
  if (!Sized(column) || length == SQL_NULL_DATA) return false;
  const SQLLEN end_bytes = column.c_type == SQL_C_WCHAR  ? sizeof(SQLWCHAR)
                           : column.c_type == SQL_C_CHAR ? 1
                                                         : 0;
  return length == SQL_NO_TOTAL || length > column.buffer_bytes - end_bytes;
}

// Fetches up to `rows` rows into the binding's blocks from out.first_block on (one
// SQLFetch each), after fetching past `skip` rows into the first; the values a bound
// buffer cut short, and those of the columns not bound, are read by SQLGetData as each
// block comes.
void FetchIntoBlocks(SQLHSTMT s, Binding& binding, std::int64_t skip, int rows, FetchedRows& out) {
  std::string raw;
  const auto fail = [&](SQLRETURN code) {
    out.result.code = code;
    out.result.diagnostics = DiagnosticsOf(SQL_HANDLE_STMT, s);
  };
  std::size_t block = out.first_block;
  binding.offset = static_cast<SQLULEN>(block * binding.block_stride);
  while (out.skipped < skip) {
    const SQLRETURN code = SQLFetch(s);
    if (code == SQL_NO_DATA) {
      out.end = true;
      return;
    }
    if (!Succeeded(code)) return fail(code);
    out.skipped += static_cast<std::int64_t>(binding.fetched);
  }
  const std::size_t columns = binding.columns.size();
  // Only these may need SQLGetData: the others always fit their buffers.
  std::vector<std::size_t> checked;
  for (std::size_t c = 0; c < columns; ++c) {
    if (c >= binding.bound || Sized(binding.columns[c])) checked.push_back(c);
  }
  while (out.rows < rows) {
    binding.offset = static_cast<SQLULEN>(block * binding.block_stride);
    const SQLRETURN code = SQLFetch(s);
    if (code == SQL_NO_DATA) {
      out.end = true;
      return;
    }
    if (!Succeeded(code)) return fail(code);
    for (SQLULEN r = 0; r < binding.fetched; ++r) {
      const std::size_t first_cell = (static_cast<std::size_t>(out.rows) + r) * columns;
      for (const std::size_t c : checked) {
        const OdbcColumn& column = binding.columns[c];
        if (c < binding.bound) {
          if (!Cut(column, binding.Length(block, c, r))) continue;
          if (!column.long_data) {
            out.truncated_column = static_cast<int>(c);
            return;
          }
          // Longer than its buffer: read whole, from this row of the block.
          if (binding.block_rows > 1) {
            const SQLRETURN placed =
                SQLSetPos(s, static_cast<SQLSETPOSIROW>(r + 1), SQL_POSITION, SQL_LOCK_NO_CHANGE);
            if (!Succeeded(placed)) return fail(placed);
          }
        }
        GotValue& value = out.got.emplace_back();
        value.cell = first_cell + c;
        const SQLRETURN got =
            GetData(s, column, static_cast<SQLUSMALLINT>(c + 1), value.bytes, value.null);
        if (!Succeeded(got)) return fail(got);
      }
    }
    out.rows += static_cast<int>(binding.fetched);
    ++block;
  }
}

// The value of column `c` of row `row` of the rows fetched into `rows`. `row_got` is the
// first of rows.got that SQLGetData read for this row or one after it.
StoredValue ValueOf(const Binding& binding, const FetchedRows& rows, std::size_t row, std::size_t c,
                    std::size_t row_got, std::string& scratch) {
  const OdbcColumn& column = binding.columns[c];
  const std::size_t block = rows.first_block + row / binding.block_rows;
  const SQLULEN r = row % binding.block_rows;
  if (c < binding.bound) {
    const SQLLEN length = binding.Length(block, c, r);
    if (length == SQL_NULL_DATA) return StoredValue::Null();
    if (!Cut(column, length)) {
      return ReadOdbcValue(column.form, binding.Value(block, c, r),
                           Sized(column) ? length : column.buffer_bytes, scratch);
    }
  }
  const std::size_t cell = row * binding.columns.size() + c;
  std::size_t at = row_got;
  while (at < rows.got.size() && rows.got[at].cell < cell) ++at;
  if (at == rows.got.size() || rows.got[at].cell != cell || rows.got[at].null) {
    return StoredValue::Null();
  }
  const std::string& bytes = rows.got[at].bytes;
  return ReadOdbcValue(column.form, bytes.data(), static_cast<SQLLEN>(bytes.size()), scratch);
}

// The bytes row `row` of `rows` holds, as the driver gave them.
std::size_t RowBytes(const Binding& binding, const FetchedRows& rows, std::size_t row,
                     std::size_t row_got) {
  const std::size_t block = rows.first_block + row / binding.block_rows;
  const SQLULEN r = row % binding.block_rows;
  std::size_t bytes = 0;
  for (std::size_t c = 0; c < binding.bound; ++c) {
    const SQLLEN length = binding.Length(block, c, r);
    if (Sized(binding.columns[c]) && length > 0) bytes += static_cast<std::size_t>(length);
  }
  const std::size_t end = (row + 1) * binding.columns.size();
  for (std::size_t at = row_got; at < rows.got.size() && rows.got[at].cell < end; ++at) {
    bytes += rows.got[at].bytes.size();
  }
  return bytes;
}

// What a copy's reader and its fetching call share: the rows of the k-th part fetched in
// parts[k % kCopyParts].
struct CopyPipe {
  std::array<FetchedRows, kCopyParts> parts;
  std::atomic<std::int64_t> fetched{0};  // the parts fetched
  std::atomic<std::int64_t> taken{0};    // the parts whose lines are made
  std::atomic<bool> stop{false};         // the copy ended: no more
};

void AddCell(const StoredValue& value, OdbcChunk& chunk) {
  OdbcChunk::Cell cell;
  cell.storage = value.storage;
  cell.integer = value.integer;
  cell.real = value.real;
  if (value.storage == StoredValue::Storage::kText ||
      value.storage == StoredValue::Storage::kBlob) {
    cell.offset = chunk.bytes.size();
    cell.length = value.bytes.size();
    chunk.bytes += value.bytes;
  }
  chunk.cells.push_back(cell);
}

// Rows [from, to) of those fetched into `rows`, as a chunk of the cache.
void AddRows(const Binding& binding, const FetchedRows& rows, int from, int to, OdbcChunk& chunk,
             std::string& scratch) {
  std::size_t row_got = 0;
  const std::size_t columns = binding.columns.size();
  for (int row = from; row < to; ++row) {
    const std::size_t r = static_cast<std::size_t>(row);
    while (row_got < rows.got.size() && rows.got[row_got].cell < r * columns) ++row_got;
    for (std::size_t c = 0; c < columns; ++c) {
      AddCell(ValueOf(binding, rows, r, c, row_got, scratch), chunk);
    }
    ++chunk.rows;
  }
}

struct Fetched {
  FetchedRows rows;  // the last block's
  OdbcChunk chunk;
};

// Fetches past `skip` rows, then up to `rows` rows into a chunk, a block at a time into
// the arena's first block.
void FetchRows(OdbcHandles& h, Binding& binding, std::int64_t skip, int rows, Fetched& out) {
  SQLHSTMT s = h.rows.get();
  // After a copy's larger blocks, the walk's again.
  if (binding.block_rows != binding.walk_rows) {
    SetBlockRows(s, binding, binding.walk_rows);
    const SQLRETURN code = BindBlocks(s, binding, 1);
    if (!Succeeded(code)) {
      out.rows.result.code = code;
      out.rows.result.diagnostics = DiagnosticsOf(SQL_HANDLE_STMT, s);
      return;
    }
  }
  std::string scratch;
  OdbcChunk& chunk = out.chunk;
  chunk.cells.reserve(static_cast<std::size_t>(rows) * binding.columns.size());
  chunk.bytes.reserve(binding.chunk_bytes + binding.chunk_bytes / 8);
  while (chunk.rows < rows) {
    FetchedRows& block = out.rows;
    block.rows = 0;
    block.got.clear();
    FetchIntoBlocks(s, binding, skip, 1, block);
    if (!block.result.Ok() || block.truncated_column >= 0) return;
    AddRows(binding, block, 0, block.rows, chunk, scratch);
    if (block.end) break;
  }
  // The cache counts what a chunk holds: room grown far past its texts is given back.
  binding.chunk_bytes = chunk.bytes.size();
  if (chunk.bytes.capacity() > chunk.bytes.size() + chunk.bytes.size() / 4) {
    chunk.bytes.shrink_to_fit();
  }
}

}  // namespace

std::string ResolveOdbcTableReferences(const OdbcConnection& connection, std::string_view sql) {
  const std::vector<TableFileReference> references = FindTableFileReferences(sql);
  const std::string& quote = connection.IdentifierQuote();
  std::vector<std::string> names;
  for (const TableFileReference& reference : references) {
    std::string stem = Stem(reference.file_name);
    for (char& c : stem) {
      if (connection.IdentifierCase() == SQL_IC_LOWER) c = AsciiToLower(c);
      if (connection.IdentifierCase() == SQL_IC_UPPER && c >= 'a' && c <= 'z')
        c = char(c - 'a' + 'A');
    }
    std::string name = quote;
    for (std::size_t at = 0; at < stem.size();) {
      if (!quote.empty() && stem.compare(at, quote.size(), quote) == 0) {
        name += quote + quote;
        at += quote.size();
      } else {
        name += stem[at++];
      }
    }
    names.push_back(name + quote);
  }
  return ReplaceTableFileReferences(sql, references, names);
}

OdbcCursor::OdbcCursor(OdbcTarget target, std::string_view sql, Limits limits, Wait* wait)
    : target_(std::move(target)),
      sql_(sql),
      limits_(limits),
      wait_(wait),
      cache_(limits.budget_bytes) {
  if (limits_.rows_per_chunk < 1) limits_.rows_per_chunk = 1;
  for (const TableFileReference& reference : FindTableFileReferences(sql_)) {
    const std::string stem = Stem(reference.file_name);
    if (std::find(tables_.begin(), tables_.end(), stem) == tables_.end()) tables_.push_back(stem);
  }
  Connect();
  BeginRead();
  LoadChunk(0);
}

OdbcCursor::~OdbcCursor() { EndRead(); }

void OdbcCursor::Connect() {
  connection_.reset();
  binding_.reset();
  ahead_index_ = -1;
  ahead_.reset();
  executed_ = false;
  connection_ = std::make_unique<OdbcConnection>(target_, OdbcWaiter{wait_, {}});
  statement_ = ResolveOdbcTableReferences(*connection_, sql_);
}

bool OdbcCursor::BeginRead() {
  const bool lost = !connection_ || connection_->Lost();
  if (in_read_ && !lost) return false;
  bool changed = false;
  if (lost) {
    in_read_ = false;
    Connect();
    changed = true;
  }
  executed_ = false;
  position_ = 0;
  in_read_ = true;
  try {
    std::optional<std::string> state = connection_->BeginRead();
    if (state && (state->empty() || state != state_)) changed = true;
    state_ = std::move(state);
  } catch (...) {
    in_read_ = false;
    throw;
  }
  if (changed) DropCache();
  return changed;
}

void OdbcCursor::EndRead() noexcept {
  if (!in_read_) return;
  in_read_ = false;
  executed_ = false;
  // A fetch ahead is dropped with the read; the commit goes after it.
  ahead_index_ = -1;
  ahead_.reset();
  if (connection_) connection_->EndRead();
}

void OdbcCursor::Execute(const OdbcKeyPageReader::Page* page) {
  auto described = std::make_shared<Described>();
  auto binding = std::static_pointer_cast<Binding>(binding_);
  const bool first = binding == nullptr;
  if (first) binding = std::make_shared<Binding>();
  connection_->Run([described, binding, first, rows = limits_.rows_per_chunk,
                    texts = connection_->Texts(), getdata = connection_->GetDataExtensions(),
                    first_row_only = connection_->Kind() == OdbcConnection::Dbms::kMariaDb,
                    text = Utf8ToUtf16(page ? page->statement : statement_),
                    bind = page ? page->bind : nullptr](OdbcHandles& h) mutable {
    SQLHSTMT s = h.rows.get();
    SQLFreeStmt(s, SQL_CLOSE);
    // The driver writes to the bound buffers for as long as the statement lives.
    h.bound = binding;
    // A page's key is bound for its run only: its values are the call's.
    SQLRETURN code = bind ? bind(s) : SQL_SUCCESS;
    if (Succeeded(code)) {
      code = SQLExecDirectW(s, WideArgument(text), static_cast<SQLINTEGER>(text.size()));
    }
    if (bind) SQLFreeStmt(s, SQL_RESET_PARAMS);
    if (Succeeded(code) && first)
      code = Describe(s, rows, texts, getdata, first_row_only, *binding, described->columns);
    described->result.code = code;
    if (code != SQL_SUCCESS && code != SQL_NO_DATA) {
      described->result.diagnostics = DiagnosticsOf(SQL_HANDLE_STMT, s);
    }
  });
  const OdbcResult& result = described->result;
  if (!result.Ok() && result.code != SQL_NO_DATA) {
    const bool missing = std::any_of(result.diagnostics.begin(), result.diagnostics.end(),
                                     [](const OdbcDiagnostic& d) {
                                       return d.state == "42S02" || d.state == "42P01" ||
                                              d.text.find(u"no such table") != std::u16string::npos;
                                     });
    if (missing && !tables_.empty() && !connection_->Lost() &&
        !ConnectionGone(result.diagnostics)) {
      std::u16string names;
      for (const std::string& table : tables_) {
        if (!names.empty()) names += u", ";
        names += Quoted(table);
      }
      throw EDatabaseError(connection_->SourceName() + u" にテーブル " + names +
                           u" がありません: " + DiagnosticText(result.diagnostics));
    }
    connection_->Fail(result, u"SQL を実行できません");
  }
  if (first) {
    columns_ = std::move(described->columns);
    odbc_columns_ = binding->columns;
    binding_ = binding;
  }
  executed_ = true;
  position_ = 0;
}

bool OdbcCursor::RunPageFor(std::int64_t first) {
  const bool running = executed_ && position_ == first;
  if (pages_->Reaches(first, running)) return true;
  const std::optional<OdbcKeyPageReader::Page> page = pages_->PageFor(*connection_, first, running);
  if (!page) return false;
  Execute(&*page);
  position_ = first;
  return true;
}

void OdbcCursor::NotePaged(std::int64_t index, const OdbcChunk& chunk, bool walked_into) {
  const std::int64_t rec_no = index * limits_.rows_per_chunk + chunk.rows;
  if (!pages_->Read(index * limits_.rows_per_chunk, chunk.rows, chunk.Bytes(),
                    [&](int field) { return Value(rec_no, field); })) {
    // No page can start after that row: the rest is read by running the statement.
    pages_.reset();
    executed_ = false;
    return;
  }
  cache_.Drop(pages_->Passed(index, walked_into));
}

void OdbcCursor::DropCache() {
  pages_known_ = false;
  cache_.Clear();
  end_known_ = false;
  row_count_ = 0;
}

const OdbcChunk* OdbcCursor::LoadChunk(std::int64_t index) {
  BeginRead();
  if (ahead_index_ == index) {
    const OdbcChunk* chunk = TakeAhead();
    if (chunk || end_known_) {
      // Still walking forward: the next one is fetched while this one is read.
      if (chunk) SendAhead(index + 1);
      return chunk;
    }
  }
  // A fetch ahead of another chunk moves the cursor: it is taken first.
  TakeAhead();
  const std::int64_t n = limits_.rows_per_chunk;
  const std::int64_t first = index * n;
  if (end_known_ && first >= row_count_) return nullptr;
  if (const OdbcChunk* chunk = cache_.Find(index)) return chunk;
  if (!pages_known_) {
    std::optional<OdbcKeyPages> pages =
        FindOdbcKeyPages(*connection_, sql_, pages_ ? &pages_->Pages() : nullptr);
    pages_.reset();
    if (pages) pages_.emplace(std::move(*pages), limits_.rows_per_chunk);
    pages_known_ = true;
  }
  const bool walked_into = executed_ && position_ == first;
  if (pages_) {
    if (!RunPageFor(first)) return nullptr;
  } else if (!executed_ || position_ > first) {
    Execute();
  }
  auto fetched = std::make_shared<Fetched>();
  auto binding = std::static_pointer_cast<Binding>(binding_);
  // A result without columns has no rows to fetch.
  if (binding->columns.empty()) {
    end_known_ = true;
    row_count_ = 0;
    return nullptr;
  }
  connection_->Run([fetched, binding, skip = first - position_, rows = static_cast<int>(n)](
                       OdbcHandles& h) { FetchRows(h, *binding, skip, rows, *fetched); });
  const OdbcChunk* chunk = StoreFetched(index, fetched);
  if (chunk && pages_) NotePaged(index, *chunk, walked_into);
  // A walk forward: the next chunk is fetched while this one is read. Not after the first
  // chunk alone: a window that shows the first rows would wait for it at its next read.
  if (chunk && index > 0 && index == last_loaded_ + 1) SendAhead(index + 1);
  last_loaded_ = index;
  return chunk;
}

const OdbcChunk* OdbcCursor::StoreFetched(std::int64_t index, const std::shared_ptr<void>& rows) {
  Fetched& fetched = *std::static_pointer_cast<Fetched>(rows);
  const FetchedRows& got = fetched.rows;
  if (!got.result.Ok()) {
    executed_ = false;
    connection_->Fail(got.result, u"行を読めません");
  }
  if (got.truncated_column >= 0) ThrowTruncated(got.truncated_column);
  ++chunks_fetched_;
  const std::int64_t first = index * limits_.rows_per_chunk;
  position_ += got.skipped + fetched.chunk.rows;
  if (got.end) {
    end_known_ = true;
    row_count_ = first + fetched.chunk.rows;
  }
  if (fetched.chunk.rows == 0) return nullptr;
  return cache_.Keep(index, std::move(fetched.chunk));
}

void OdbcCursor::ThrowTruncated(int column) {
  executed_ = false;
  throw EDatabaseError(connection_->SourceName() + u" の列 " +
                       Quoted(columns_[static_cast<std::size_t>(column)].name) +
                       u" の値がドライバーの示した長さを超えています");
}

void OdbcCursor::SendAhead(std::int64_t index) {
  if (end_known_ || !executed_ || position_ != index * limits_.rows_per_chunk) return;
  // The MariaDB driver holds the whole result already: no round trip to wait for ahead.
  if (connection_->Kind() == OdbcConnection::Dbms::kMariaDb) return;
  auto fetched = std::make_shared<Fetched>();
  connection_->Post([fetched, binding = std::static_pointer_cast<Binding>(binding_),
                     rows = limits_.rows_per_chunk](OdbcHandles& h) {
    FetchRows(h, *binding, 0, rows, *fetched);
  });
  ahead_ = fetched;
  ahead_index_ = index;
}

const OdbcChunk* OdbcCursor::TakeAhead() {
  const std::int64_t index = std::exchange(ahead_index_, -1);
  const std::shared_ptr<void> fetched = std::move(ahead_);
  if (index < 0) return nullptr;
  // Waits for it, as for any call: the wait is shown and may be given up.
  connection_->Run([](OdbcHandles&) {});
  last_loaded_ = index;
  return StoreFetched(index, fetched);
}

bool OdbcCursor::Fetch(std::int64_t rec_no) {
  if (rec_no < 1) return false;
  BeginRead();
  if (end_known_ && rec_no > row_count_) return false;
  const std::int64_t index = (rec_no - 1) / limits_.rows_per_chunk;
  const OdbcChunk* chunk = cache_.Find(index);
  if (!chunk) chunk = LoadChunk(index);
  return chunk && (rec_no - 1) % limits_.rows_per_chunk < chunk->rows;
}

bool OdbcCursor::AppendLinesFrom(std::int64_t rec_no, const std::vector<int>& columns,
                                 LineFormat format, const TextSettings& settings,
                                 const LineTaker& take, const RecordRoom* room) {
  const std::int64_t n = limits_.rows_per_chunk;
  auto binding = std::static_pointer_cast<Binding>(binding_);
  // The MariaDB driver holds a statement's whole result from its run on: fetching ahead
  // would not make it hold less, and its rows are walked.
  if (!binding || binding->columns.empty() || binding->bound != binding->columns.size() ||
      n % static_cast<std::int64_t>(binding->walk_rows) != 0 || !connection_ ||
      connection_->Kind() == OdbcConnection::Dbms::kMariaDb) {
    return false;
  }
  const std::int64_t part_rows = (kCopyPartRows + n - 1) / n * n;
  if (static_cast<std::size_t>(kCopyParts * part_rows) * BoundRowBytes(*binding) >
      kMostCopyBlockBytes) {
    return false;
  }
  if (!Fetch(rec_no)) return false;

  RecordLineWriter line(format);
  std::string text;
  std::int64_t records = 0;   // in `text`
  std::int64_t row = rec_no;  // the next one to become a line
  // The lines made so far to the taker; false when it stops the copy.
  const auto hand = [&] {
    const bool going_on = records == 0 || take(text, records);
    text.clear();
    records = 0;
    return going_on;
  };
  const auto ask_room = [&](std::size_t bytes) {
    if (room == nullptr || room->Holds(bytes)) return;
    hand();
    room->Refuse(row);
  };
  // The rows the cache holds, or fetches ahead, first, as the walk reads them.
  std::int64_t index = (rec_no - 1) / n;
  for (;;) {
    if (ahead_index_ == index) TakeAhead();
    const OdbcChunk* chunk = cache_.Find(index);
    if (!chunk) break;
    const std::int64_t last = index * n + chunk->rows;
    for (; row <= last; ++row) {
      if (room != nullptr) {
        std::size_t bytes = 0;
        for (const int c : columns) bytes += Value(row, c).bytes.size();
        ask_room(bytes);
      }
      for (const int c : columns) {
        line.AddValue(columns_[static_cast<std::size_t>(c)].kind, Value(row, c), settings);
      }
      line.EndRecord(text);
      ++records;
    }
    if (!hand()) return true;
    if (end_known_ && row > row_count_) return true;
    ++index;
  }
  TakeAhead();
  if (end_known_ && index * n >= row_count_) return true;

  // The rest, fetched part after part by one call on the connection's thread, each into a
  // part of the blocks whose lines are made (free again), while the lines of the part
  // before it are made here; only the last two chunks are kept in the cache, where the walk
  // ends.
  const std::int64_t first = index * n;
  if (!executed_ || position_ > first) Execute();
  auto pipe = std::make_shared<CopyPipe>();
  connection_->Post([pipe, binding, notify = connection_->Notifier(), skip = first - position_,
                     part_rows](OdbcHandles& h) {
    SQLHSTMT s = h.rows.get();
    // Blocks of a part each where the driver lets it, else of the walk's rows.
    SetBlockRows(s, *binding, static_cast<SQLULEN>(part_rows));
    const std::size_t per_part = static_cast<std::size_t>(part_rows) / binding->block_rows;
    const SQLRETURN bound = BindBlocks(s, *binding, kCopyParts * per_part);
    for (std::int64_t k = 0;; ++k) {
      for (std::int64_t taken = pipe->taken.load(); taken + kCopyParts <= k;
           taken = pipe->taken.load()) {
        if (pipe->stop) return;
        pipe->taken.wait(taken);
      }
      if (pipe->stop) return;
      FetchedRows& part = pipe->parts[static_cast<std::size_t>(k % kCopyParts)];
      part = FetchedRows{};
      part.first_block = static_cast<std::size_t>(k % kCopyParts) * per_part;
      if (!Succeeded(bound)) {
        part.result.code = bound;
        part.result.diagnostics = DiagnosticsOf(SQL_HANDLE_STMT, s);
      } else {
        FetchIntoBlocks(s, *binding, k == 0 ? skip : 0, static_cast<int>(part_rows), part);
      }
      const bool last =
          !part.result.Ok() || part.truncated_column >= 0 || part.end || part.rows < part_rows;
      pipe->fetched.store(k + 1);
      notify();
      if (last) return;
    }
  });
  // Until the copy ends, rows past those taken are on their way: a failure, or the taker
  // stopping, leaves the statement to be run again, and the call fetching them ends.
  executed_ = false;
  const std::unique_ptr<CopyPipe, void (*)(CopyPipe*)> stopping(pipe.get(), [](CopyPipe* p) {
    p->stop = true;
    p->taken.fetch_add(1);
    p->taken.notify_all();
  });
  std::string scratch;
  const std::size_t count = binding->columns.size();
  for (std::int64_t k = 0;; ++k) {
    // Waits for it, as for any call: the wait is shown and may be given up.
    connection_->Await([&] { return pipe->fetched.load() > k; });
    if (pipe->fetched.load() <= k) {
      executed_ = false;
      throw EDatabaseError(connection_->SourceName() + u" で行を読めません");
    }
    const FetchedRows& got = pipe->parts[static_cast<std::size_t>(k % kCopyParts)];
    if (!got.result.Ok()) connection_->Fail(got.result, u"行を読めません");
    if (got.truncated_column >= 0) ThrowTruncated(got.truncated_column);
    chunks_fetched_ += (got.rows + n - 1) / n;
    const bool end = got.end || got.rows < part_rows;
    std::size_t row_got = 0;
    for (std::size_t r = 0; r < static_cast<std::size_t>(got.rows); ++r, ++row) {
      while (row_got < got.got.size() && got.got[row_got].cell < r * count) ++row_got;
      if (room != nullptr) ask_room(RowBytes(*binding, got, r, row_got));
      for (const int c : columns) {
        const std::size_t column = static_cast<std::size_t>(c);
        line.AddValue(columns_[column].kind, ValueOf(*binding, got, r, column, row_got, scratch),
                      settings);
      }
      line.EndRecord(text);
      ++records;
    }
    if (end) {
      end_known_ = true;
      row_count_ = row - 1;
      position_ = row_count_;
      executed_ = true;
      // Where the walk would have left the cache: its last two chunks there. Nothing was
      // fetched after them, so this part and the one before still hold theirs.
      const std::int64_t last_chunk = (row_count_ - 1) / n;
      for (std::int64_t c = std::max(last_chunk - 1, index); c <= last_chunk; ++c) {
        const std::int64_t from = (c - index) * n;  // in the rows streamed
        const std::int64_t p = from / part_rows;
        if (p < k - 1) continue;
        const FetchedRows& kept = pipe->parts[static_cast<std::size_t>(p % kCopyParts)];
        const int at = static_cast<int>(from % part_rows);
        OdbcChunk chunk;
        AddRows(*binding, kept, at, std::min(kept.rows, at + static_cast<int>(n)), chunk, scratch);
        if (chunk.rows > 0) cache_.Keep(c, std::move(chunk));
      }
      hand();
      return true;
    }
    // Its lines are made: its part may be fetched into again.
    pipe->taken.store(k + 1);
    pipe->taken.notify_all();
    if (!hand()) return true;
  }
}

StoredValue OdbcCursor::Value(std::int64_t rec_no, int field) {
  const std::int64_t index = (rec_no - 1) / limits_.rows_per_chunk;
  const OdbcChunk* chunk = cache_.Find(index);
  if (!chunk) chunk = LoadChunk(index);
  const int row = static_cast<int>((rec_no - 1) % limits_.rows_per_chunk);
  if (!chunk || row >= chunk->rows || field < 0 ||
      static_cast<std::size_t>(field) >= columns_.size()) {
    return StoredValue::Null();
  }
  const OdbcChunk::Cell& cell = chunk->cells[static_cast<std::size_t>(row) * columns_.size() +
                                             static_cast<std::size_t>(field)];
  switch (cell.storage) {
    case StoredValue::Storage::kNull:
      return StoredValue::Null();
    case StoredValue::Storage::kInteger:
      return StoredValue::Integer(cell.integer);
    case StoredValue::Storage::kReal:
      return StoredValue::Real(cell.real);
    case StoredValue::Storage::kText:
      return StoredValue::Text(std::string_view(chunk->bytes).substr(cell.offset, cell.length));
    case StoredValue::Storage::kBlob:
      return StoredValue::Blob(std::string_view(chunk->bytes).substr(cell.offset, cell.length));
  }
  return StoredValue::Null();
}

}  // namespace tableclip
