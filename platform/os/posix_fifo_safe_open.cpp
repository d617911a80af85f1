#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/fifo_safe_open.h"

namespace tableclip {
namespace {

OpenCall system_open = nullptr;

int OpenWithoutBlocking(const char* path, int flags, int mode) {
  const int fd = system_open(path, flags | O_NONBLOCK, mode);
  if (fd < 0) return fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    ::close(fd);
    errno = ENXIO;
    return -1;
  }
  if ((flags & O_NONBLOCK) == 0 && !S_ISCHR(st.st_mode)) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

OpenCall FifoSafeOpen(OpenCall open) {
  system_open = open;
  return &OpenWithoutBlocking;
}

}  // namespace tableclip
