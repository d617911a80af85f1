#include <poll.h>
#include <sys/socket.h>

#include "platform/os/socket_wait.h"

namespace tableclip {

bool WaitForSocket(int socket, short events, int timeout_ms) {
  const short wanted = static_cast<short>(((events & kSocketReadable) ? POLLIN : 0) |
                                          ((events & kSocketWritable) ? POLLOUT : 0));
  pollfd wait{socket, wanted, 0};
  return poll(&wait, 1, timeout_ms) != 0;
}

void ShutSocket(int socket) noexcept { shutdown(socket, SHUT_RDWR); }

}  // namespace tableclip
