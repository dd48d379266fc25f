// Thread counts taken from /proc/self/task before and after a test.
#pragma once

namespace pellix::test {

// Starts and joins one thread, then waits until the kernel has reaped it: a joined thread stays
// listed in /proc/self/task for a moment, which made a count taken right after the join one too
// high. Runtimes that start a helper thread with the process's first thread (a sanitizer's) have
// it by the time this returns.
void StartAndReapOneThread();

} // namespace pellix::test
