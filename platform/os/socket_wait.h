#pragma once

// Waiting on a socket (libpq's) until it can be read or written, for at most a given time,
// and shutting it: poll() and shutdown() on POSIX; WSAPoll() and shutdown() of ws2_32 on
// Windows, where the socket is a SOCKET.

namespace tableclip {

// What a wait on a socket is for; the two may be or'ed.
inline constexpr short kSocketReadable = 1;
inline constexpr short kSocketWritable = 2;

// Whether `socket` became ready for `events` (kSocketReadable, kSocketWritable or both)
// within `timeout_ms` (-1: no limit); false when the time ran out. An error counts as
// ready: the next call on the socket reports it.
bool WaitForSocket(int socket, short events, int timeout_ms);

// Shuts both directions of `socket`, so that whatever holds it counts the connection as
// lost. Never fails.
void ShutSocket(int socket) noexcept;

}  // namespace tableclip
