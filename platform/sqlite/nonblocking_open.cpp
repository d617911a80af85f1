/*
 * Swaps entries in the default VFS's system-call table for wrappers built around the functions
 * found there; an entry that is missing, or whose wrapper comes back null, stays as it was.
 */
#include "platform/sqlite/nonblocking_open.h"

#include <sqlite3.h>

#include <mutex>

#include "platform/os/fifo_safe_open.h"
#include "platform/os/plain_read.h"

namespace tableclip {

void OpenSqliteFilesWithoutBlocking() noexcept {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3_vfs* const vfs = sqlite3_vfs_find(nullptr);
    // The system-call members exist only from version 3 of the VFS structure, so iVersion is
    // tested before they are touched.
    if (vfs == nullptr || vfs->iVersion < 3 || vfs->xGetSystemCall == nullptr) return;
    // Reads without a completion to post (platform/os/plain_read.h).
    if (const sqlite3_syscall_ptr read = vfs->xGetSystemCall(vfs, "ReadFile")) {
      if (const ReadFileCall plain = PlainRead(reinterpret_cast<ReadFileCall>(read))) {
        vfs->xSetSystemCall(vfs, "ReadFile", reinterpret_cast<sqlite3_syscall_ptr>(plain));
      }
    }
    // Handled after ReadFile, since a table without open returns here.
    const sqlite3_syscall_ptr open = vfs->xGetSystemCall(vfs, "open");
    if (open == nullptr) return;
    const OpenCall ours = FifoSafeOpen(reinterpret_cast<OpenCall>(open));
    if (ours == nullptr) return;
    vfs->xSetSystemCall(vfs, "open", reinterpret_cast<sqlite3_syscall_ptr>(ours));
  });
}

}  // namespace tableclip
