// A full-page image is hundreds of megabytes of first touches, and the
// kernel faults them in page by page; memory in transparent huge pages
// halves the time of such a conversion where faults are dear.
#pragma once

// The allocator reads its settings only when a program starts, so this
// restarts the program once with huge pages asked for (argv as main got
// it). Returns only when the setting is already there or the restart failed,
// in which case the program simply goes on.
void restart_with_huge_pages(char** argv);
