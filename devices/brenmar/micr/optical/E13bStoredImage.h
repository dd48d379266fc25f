#pragma once
// Loading a stored bitonal TIFF image into the check memory: a file, or "MD:" and the decimal
// address of a TIFF image held in memory.

namespace brm::micr::optical {

// The address behind "MD:", or 0 when the text after the prefix is empty, holds anything but
// decimal digits, overflows or names address 0.
unsigned long MemoryImageAddress(const char* name);

// Reads the header of the named image, sizes and allocates the check memory and decodes the image
// into it. Answers LoadCheckMemory's codes 0 to 5. Until the TIFF header readers are in the library
// it takes their failure path: 1 for an image in memory or a file that cannot be opened, 2 for a
// file whose header is not read.
int LoadStoredCheckImage(const char* name, int number, int rotation);

// Frees any check memory and allocates a cleared one of width x height pixels with `margin` cleared
// bytes behind its last row (8192 for a stored image); false when it cannot be allocated.
bool AllocateCheckMemory(int width, int height, int margin);

} // namespace brm::micr::optical
