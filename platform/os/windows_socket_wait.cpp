#include <winsock2.h>

#include "platform/os/socket_wait.h"

namespace tableclip {

bool WaitForSocket(int socket, short events, int timeout_ms) {
  // WSAPoll refuses the priority bands that POLLIN includes on some headers.
  const SHORT wanted = static_cast<SHORT>(((events & kSocketReadable) ? POLLRDNORM : 0) |
                                          ((events & kSocketWritable) ? POLLWRNORM : 0));
  WSAPOLLFD wait{static_cast<SOCKET>(socket), wanted, 0};
  return WSAPoll(&wait, 1, timeout_ms) != 0;
}

void ShutSocket(int socket) noexcept { shutdown(static_cast<SOCKET>(socket), SD_BOTH); }

}  // namespace tableclip
