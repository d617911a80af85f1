#pragma once

// A read at an offset without the system's completion machinery, for a library that reads
// through a table of system calls (SQLite's ReadFile). Windows: a read whose offset comes
// in an OVERLAPPED posts its completion through the system, which under wine is a round
// trip to the wine server for every page a copy reads (a million-row copy makes some
// hundred thousand of them); a seek and a plain read on a handle opened for synchronous
// reads make none, and read the same bytes. SQLite's handles are its own, one connection
// each, so moving a handle's position disturbs no other reader.
//
// POSIX reads with pread(): there is nothing to change.

namespace tableclip {

// The system's ReadFile as a library calls it through a table of system calls (the
// Windows types: BOOL, HANDLE, LPVOID, DWORD, LPDWORD, LPOVERLAPPED; 64-bit Windows has
// one calling convention, so WINAPI adds nothing).
using ReadFileCall = int (*)(void* file, void* buffer, unsigned long bytes,
                             unsigned long* bytes_read, void* overlapped);

// The read above, reading through `system_read` (kept for the process: call it once);
// null where the system has no such call to wrap (POSIX).
ReadFileCall PlainRead(ReadFileCall system_read);

}  // namespace tableclip
