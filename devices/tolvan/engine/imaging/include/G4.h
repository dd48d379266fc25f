#pragma once
// CCITT Group 4 (T.6) coding of a 1-bit DIB: every line coded against the one above it, the
// modified Huffman runs of T.4 in horizontal mode, no end-of-line codes, an end-of-facsimile-block
// at the end. A bit 1 is coded as white, 0 as black; the top row of the picture comes first.

#include "ImageBuffers.h"

#include <cstdint>

class CG4 {
public:
    CG4() = default;
    virtual ~CG4() = default;
    CG4(const CG4&) = delete;
    CG4& operator=(const CG4&) = delete;

    // Codes the DIB (width and height 1 to 32767) into output, which holds capacity bytes. The number
    // of code bytes, or -1: a null pointer, a size out of range, a change list not obtained, or code
    // that would not fit (outputTooSmall() then answers true).
    int G4Comp(tagBITMAPINFO* dib, unsigned char* output, int capacity);
    // Appends the codes of a run (0 white, otherwise black) or of a text of 0 and 1 characters to
    // the stream G4Comp writes.
    void G4WriteRunLength(short run, short colour);
    void G4WriteBitsC(const char* bits);

    bool outputTooSmall() const { return m_TooSmall; }

    // The code texts of T.4 and T.6.
    static const char* const white_terminating_code[64];
    static const char* const black_terminating_code[64];
    static const char* const white_make_up_code[40]; // 64 to 2560 in steps of 64
    static const char* const black_make_up_code[40];
    static const char* const largest_colorless_code; // the 2560 make-up code
    // For each byte, the bit positions (0 = most significant) at which a bit differs from the one
    // before it, the bit before position 0 counting as 0; -1 after the last.
    static const int16_t table[256][9];
    static const uint8_t write_one[8];
    static const uint8_t write_zero[8];

private:
    void PutBits(uint32_t code, int length);
    void PutRun(int run, int colour);
    void Flush();

    unsigned char* m_Output = nullptr;
    int m_Capacity = 0;
    bool m_Restart = false;
    bool m_TooSmall = false;
    int m_ByteIndex = 0;
    // Bits not yet stored, right-aligned, and their number (below 32 between calls).
    uint64_t m_Pending = 0;
    int m_PendingBits = 0;
};

namespace tolvan::imaging {

// Codes a 1-bit DIB into a buffer handed out through out: first into 4 x image size bytes, and when
// that is too small once more into a buffer that always suffices. The code bytes, -1 when nothing was
// coded, -3 when a buffer was not obtained; *out is set whenever a buffer was obtained.
int G4EncodeToNewBuffer(tagBITMAPINFO* bitonal, unsigned char** out);

} // namespace tolvan::imaging
