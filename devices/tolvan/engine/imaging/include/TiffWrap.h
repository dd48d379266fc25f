#pragma once
// One-strip pages of a little-endian TIFF document in memory: a CCITT G4 strip or a JPEG file, with the
// resolution and the software text "Compressed with TOLVAN Rezed+". A buffer that holds a document
// made by these functions gets the page appended behind its last page and linked from it; any other
// buffer (none, or one not beginning with "II", 42) is used for a new one-page document. The buffer
// is allocated or enlarged as needed (cmnMalloc; the caller frees it with cmnFree) and buffer and
// capacity then describe the new block.
//
// Result: the document's size after the call; -1 when a new document's buffer cannot be had (the
// buffer is then null and the capacity 0, a too small one given having been freed); -2 when appending
// fails, the document, buffer and capacity unchanged: the enlarged buffer cannot be had, or the
// document's directory chain leaves the buffer, loops, has more than 1000 pages or its last page has
// no strip.

int AddG4Tiff(unsigned char** buffer, unsigned int* capacity, unsigned int width, unsigned int height,
              const unsigned char* data, unsigned int size, unsigned int resolution);
int AddJPEGTiff(unsigned char** buffer, unsigned int* capacity, unsigned int width, unsigned int height,
                const unsigned char* data, unsigned int size, unsigned int resolution);
