#pragma once

// A process that holds the user's text leaves none of it, and nothing else, behind:
//   - no core file: a crash would otherwise write the copied text (hundreds of
//     megabytes) to the working directory or to the system's crash store. The core size
//     limit is made 0 and the process is marked not dumpable (which also keeps other
//     programs of the same user from attaching a debugger or reading its memory);
//   - no session bus started: with DBUS_SESSION_BUS_ADDRESS unset, Qt's D-Bus users (the
//     platform theme, accessibility, input methods) would have libdbus autolaunch a bus,
//     which writes under $HOME and leaves a dbus-daemon running after we end. An unset
//     address is made "disabled:", an address no transport accepts, so those users find
//     no bus and go without. A bus that runs (the address set) is used as before.
// Linux and other POSIX systems (the dumpable mark is Linux's); on Windows, which writes
// no core file and starts no session bus, it does nothing.

namespace tableclip {

// Call first in main(), before the application object exists (Qt reads the bus address
// when it first connects) and before any other thread starts. Never fails: a step the
// system refuses is skipped.
void LeaveNoTrace();

}  // namespace tableclip
