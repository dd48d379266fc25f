#pragma once
// The chain step that turns a whole bilevel, grey or colour page by a multiple of 90 degrees
// (clockwise for positive angles), and the back-side flip for -180.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

namespace Mrl::Pixvo {

class CRotate90x : public CIPBase {
public:
    const char* getName() const override { return "Rotate90x"; }
    long setInfo(CImg& image, void* info) override;
    long IP(CImg& image) override { return Rotate90x(image); }
    long IPFirst(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPMiddle(CImg&) override { return RTN_NOT_SUPPORTED; }
    long IPLast(CImg&) override { return RTN_NOT_SUPPORTED; }

    // Turns the image in place; false for an angle off the quarter turns or when the turn fails.
    static bool rotate(CImg& image, long angle);
    long Rotate90x(CImg& image);

    // Each turn reads `input` and writes `output`, which it makes unless the turn works in place.
    static long Rotate90(const CImg& input, CImg& output);
    static long Rotate270(const CImg& input, CImg& output);
    static long Rotate180(CImg& input, CImg& output);
    static long Rotate180Backside(const CImg& input, CImg& output);

private:
    tagROTATEPARAM m_info{sizeof(tagROTATEPARAM), 0};
};

// The line and block routines of the turns.
namespace rotate90x {
extern const unsigned char byBitSwitch[256];
// Reverses the bits of every byte of a buffer.
void MemBitSwitch(unsigned char* buffer, long bytes);
// Reverses the order of the bytes of a buffer.
void MemSwitch(unsigned char* buffer, long bytes);
// Reverses each of `rows` rows of `step` bytes.
void MemStepSwitch(unsigned char* buffer, long step, long rows);
// Moves each of `rows` rows of `step` bytes left by `shift` bytes; the bytes freed at the right end
// of a row are cleared.
void MemStepShift(unsigned char* buffer, long step, long rows, long shift);
// Reverses the bytes of a line and the bits of each byte.
void MemBitStepSwitch(unsigned char* line, long bytes);
// Moves a line of `bytes` bytes left by `bits` bits; the bits freed at the right end are cleared.
void MemBitStepShift(unsigned char* line, long bytes, long bits);
// Mirrors a bilevel line of `width` pixels held in `bytes` bytes.
void MirrorBits(unsigned char* line, long bytes, long width);
// Copies a line of `count` pixels of `size` bytes backwards.
void MemReverseCopy(unsigned char* dst, const unsigned char* src, long count, long size);
// Copies a line of `count` three-byte pixels backwards.
void RGBReverseCopy(unsigned char* dst, const unsigned char* src, long count);
// Transposes one block of 64 lines of 64 pixels held as words, pixel 0 in the top bit, in place: word
// j then holds pixel j of every line, line 0 in the top bit.
void TransposeBlock64(uint64_t block[64]);
} // namespace rotate90x

} // namespace Mrl::Pixvo
