/*
 * Swaps the open() entry in the default VFS's system-call table for a wrapper that calls the saved
 * original, then inspects the descriptor it returned.
 */
#include "platform/sqlite/nonblocking_open.h"

#include <sqlite3.h>

#include <mutex>

#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tableclip {

#if !defined(_WIN32)
namespace {

// The open() the default VFS had before ours: the system's, as SQLite calls it.
using OpenCall = int (*)(const char*, int, int);
OpenCall system_open = nullptr;

int OpenWithoutBlocking(const char* path, int flags, int mode) {
  const int fd = system_open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat st {};
  // A descriptor that fstat() cannot describe is refused too.
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    // Set after close(), which may itself change errno.
    errno = ENXIO;
    return -1;
  }
  // A caller that asked for O_NONBLOCK itself keeps it.
  if ((flags & O_NONBLOCK) == 0 && !S_ISCHR(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

void OpenSqliteFilesWithoutBlocking() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    // The system-call members exist only from version 3 of the VFS structure on.
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
    const sqlite3_syscall_ptr open = vfs->xGetSystemCall(vfs, "open");
    if (open == nullptr) return;
    // Saved before the wrapper is installed, because the wrapper calls through it.
    system_open = reinterpret_cast<OpenCall>(open);
    vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(&OpenWithoutBlocking));
  });
}

#else

void OpenSqliteFilesWithoutBlocking() noexcept {}

#endif

}  // namespace tableclip
