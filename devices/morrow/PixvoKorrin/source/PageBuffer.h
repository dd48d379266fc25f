#pragma once
// Page buffers that their step fills whole.

namespace Mrl::Pixvo::detail {

// A buffer of size bytes, not cleared; large buffers are whole huge pages, aligned and advised as
// such, which spares the kernel thousands of small page faults on fresh memory, or a large buffer a
// step handed back with keepPageBuffer, whose memory is already the process's. Freed with free;
// null without memory.
unsigned char* pageBuffer(unsigned long size);

// Takes a large buffer (from malloc, of at least size bytes) whose page a step has replaced, for a
// later pageBuffer of about that size: the next page's steps reuse it instead of having fresh memory
// faulted in and cleared by the kernel. A few are kept; others, and small ones, are freed.
void keepPageBuffer(unsigned char* buffer, unsigned long size);

} // namespace Mrl::Pixvo::detail
