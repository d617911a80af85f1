#pragma once

// The threads a process may run, and a thread's place behind the others.

namespace tableclip {

// The threads this process may run on at once, at least 1. POSIX: its CPU affinity, and
// one under an address-space limit (RLIMIT_AS), where each thread's reservations (a stack
// and an allocator arena, some 72 MiB of address space) would crowd the text. Windows:
// the machine's hardware threads.
int MachineThreads();

// Puts the calling thread behind the process's others, so that on a machine with few
// cores they have the cores and it goes on once they are free: nice 10 on Linux; nothing
// elsewhere. Failing to, it runs as before.
void YieldToOtherThreads() noexcept;

}  // namespace tableclip
