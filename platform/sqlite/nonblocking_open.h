#pragma once

// Every file SQLite opens in this process is opened without waiting and refused when it
// is a FIFO or a socket. The table files are checked to be regular files before SQLite
// opens them, but by their path, and SQLite then opens the path again: a name switched
// to a FIFO in between (a symlink flipped by someone who may write in the directory)
// would block the opening thread in open() until a writer came. So the check is made on
// the descriptor SQLite itself opens: its open() becomes one with O_NONBLOCK
// (platform/os/fifo_safe_open.h), which a
// FIFO cannot hold up, followed by fstat(); a FIFO or socket is closed again and the open
// fails (ENXIO), which SQLite reports as a file it cannot open. A regular file gets its
// blocking mode back and is read as before; a character device (SQLite opens /dev/null
// and /dev/urandom itself) keeps O_NONBLOCK, so reading one never waits either.
//
// Done through the default VFS's system-call table (xSetSystemCall), not a VFS of our
// own: a shim's xOpen that checked the path and then handed it to the default VFS would
// open it a second time, and the race would remain between the two opens.
//
// Where the default VFS has no open() in its system-call table (Windows), nothing changes.
// Where it has a ReadFile (Windows), its reads at an offset become a seek and a plain read,
// which post no completion (platform/os/plain_read.h).

namespace tableclip {

// Installs the open above, once for the process; later calls do nothing. Call it before
// SQLite opens anything on another thread.
void OpenSqliteFilesWithoutBlocking() noexcept;

}  // namespace tableclip
