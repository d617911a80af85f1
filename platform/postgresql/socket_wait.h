#pragma once

// Waiting on libpq's socket until it can be read or written, for at most a given time:
// poll() on POSIX, WSAPoll() (ws2_32) on Windows, where the socket is a SOCKET.

#ifdef _WIN32
#include <winsock2.h>
#else
#include <poll.h>
#endif

namespace tableclip {

// Whether `socket` became ready for `events` (POLLIN, POLLOUT or both) within
// `timeout_ms` (-1: no limit); false when the time ran out. An error counts as ready: the
// next libpq call reports it.
inline bool WaitForSocket(int socket, short events, int timeout_ms) {
#ifdef _WIN32
  // WSAPoll refuses the priority bands that POLLIN includes on some headers.
  const SHORT wanted = static_cast<SHORT>(((events & POLLIN) ? POLLRDNORM : 0) |
                                          ((events & POLLOUT) ? POLLWRNORM : 0));
  WSAPOLLFD wait{static_cast<SOCKET>(socket), wanted, 0};
  return WSAPoll(&wait, 1, timeout_ms) != 0;
#else
  pollfd wait{socket, events, 0};
  return poll(&wait, 1, timeout_ms) != 0;
#endif
}

}  // namespace tableclip
