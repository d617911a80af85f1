#include <windows.h>

#include "platform/os/plain_read.h"

namespace tableclip {
namespace {

ReadFileCall system_read = nullptr;

int ReadAtOffset(void* file, void* buffer, unsigned long bytes, unsigned long* bytes_read,
                 void* overlapped) {
  if (overlapped == nullptr) return system_read(file, buffer, bytes, bytes_read, nullptr);
  const auto* at = static_cast<const OVERLAPPED*>(overlapped);
  LARGE_INTEGER offset;
  offset.LowPart = at->Offset;
  offset.HighPart = static_cast<LONG>(at->OffsetHigh);
  if (!SetFilePointerEx(static_cast<HANDLE>(file), offset, nullptr, FILE_BEGIN)) return FALSE;
  // At the end of the file a plain read succeeds with fewer bytes where the positioned
  // one fails with ERROR_HANDLE_EOF; the caller takes both as a short read.
  return system_read(file, buffer, bytes, bytes_read, nullptr);
}

}  // namespace

ReadFileCall PlainRead(ReadFileCall read) {
  system_read = read;
  return &ReadAtOffset;
}

}  // namespace tableclip
