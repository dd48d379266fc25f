#pragma once
// Loading a stored bitonal TIFF image into the check memory: a file, or "MD:" and the decimal
// address (optionally ":" and the block's size) of a TIFF image held in memory.

namespace brm::micr::optical {

// Reads the header of the named image, sizes and allocates the check memory and decodes the image
// into it. Answers LoadCheckMemory's codes 0 to 5.
int LoadStoredCheckImage(const char* name, int number, int rotation);

// Frees any check memory and allocates a cleared one of width x height pixels with `margin` cleared
// bytes behind its last row (8192 for a stored image); false when it cannot be allocated.
bool AllocateCheckMemory(int width, int height, int margin);

} // namespace brm::micr::optical
