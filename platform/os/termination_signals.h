#pragma once

// SIGTERM, SIGINT and SIGHUP (a logout, Ctrl+C in a terminal, `kill`) end the program the
// way closing its window does: the event loop is asked to quit, the windows close, and
// whatever runs after the loop (the clipboard's hand-over) runs too. A second of these
// signals ends the process at once, by the signal's default action, so that an end that
// hangs can always be cut short.
//
// The handler only writes a byte to a pipe of its own; the event loop reads it (a socket
// notifier) and quits, so nothing but async-signal-safe calls runs in the handler. On
// Windows, which has none of these signals, it does nothing.
//
// After the event loop has ended, a process that stays only to keep the clipboard's text
// (the Wayland selection, without windows) has no loop for the signal to quit: it asks
// TerminationSignalsTaken() instead, and ends when the count has grown. (When a signal
// ended the loop, the next one is the second, and ends the process at once.)

#include <cstdint>

namespace tableclip {

// Call once, after the application object exists and before its event loop runs. Without
// an application object the signals keep their default action.
void QuitOnTerminationSignals();

// How many of these signals the event loop has taken so far (read by the notifier, on
// the thread that runs the loop); 0 before QuitOnTerminationSignals().
std::uint64_t TerminationSignalsTaken();

}  // namespace tableclip
