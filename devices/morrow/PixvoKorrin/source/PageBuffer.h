#pragma once
// Page buffers that their step fills whole.

namespace Mrl::Pixvo::detail {

// A buffer of size bytes, not cleared; large buffers are whole huge pages, aligned and advised as
// such, which spares the kernel thousands of small page faults on fresh memory. Freed with free;
// null without memory.
unsigned char* pageBuffer(unsigned long size);

} // namespace Mrl::Pixvo::detail
