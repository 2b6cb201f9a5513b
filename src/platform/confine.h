#pragma once

// A small process that reads what others made (the player's decoders) is
// kept to itself: no network, no other process, no other system-call table.
// Plain C++ with no Qt, so that any small executable can call it first
// thing: before any thread starts, since the Landlock domain is the calling
// thread's alone (the seccomp filter goes to every thread).
namespace childProcess {

// Refuses every socket but a local one, io_uring, tracing and reading or
// writing other processes' memory; a system call of another architecture
// kills the process. The process also becomes non-dumpable. False when the
// system cannot confine it.
bool confine();

} // namespace childProcess
