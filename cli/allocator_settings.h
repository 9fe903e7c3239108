// A full-page image is hundreds of megabytes of first touches, and the
// kernel faults them in page by page; memory in transparent huge pages
// halves the time of such a conversion where faults are dear. The traces
// on every core grow their heaps a few pages at a time, each growth a
// system call and fresh faults; a generous top pad lets each heap grow in
// large steps (address space only: pages are still taken when touched).
#pragma once

// The allocator reads its settings only when a program starts, so this
// restarts the program once with them (argv as main got it). Returns only
// when the allocator settings are already there or the restart failed, in
// which case the program simply goes on. Settings the user gave in
// GLIBC_TUNABLES are kept and win over ours.
void restart_with_allocator_settings(char** argv);
