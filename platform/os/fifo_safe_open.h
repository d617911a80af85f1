#pragma once

// An open() that no FIFO can hold up: the file is opened with O_NONBLOCK and looked at
// through its descriptor (fstat()); a FIFO or socket is closed again and the open fails
// (ENXIO). A regular file gets its blocking mode back and is read as before; a character
// device (/dev/null, /dev/urandom) keeps O_NONBLOCK, so reading one never waits either.
// The check is made on the very descriptor the caller gets, so no name switched between a
// check and the open can slip through.
//
// Windows opens no file by open(): there is nothing to make safe.

namespace tableclip {

// The system's open() as a library calls it through a table of system calls.
using OpenCall = int (*)(const char* path, int flags, int mode);

// The open above, opening through `system_open` (kept for the process: call it once);
// null where the system has no such call to wrap (Windows).
OpenCall FifoSafeOpen(OpenCall system_open);

}  // namespace tableclip
