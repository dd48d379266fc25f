#pragma once
// The base of the array-collection steps, which turn the scanner's raw lines into pixel order, and
// the line routines they share: 12-bit unpacking, splitting of row-interleaved duplex lines and the
// fixed sensor-segment layouts.
#include "PixvoKorrin/IPBase.h"
#include "PixvoKorrin/StepRecords.h"

#include <cstdint>

namespace Mrl::Pixvo::MRT4 {

class CCollectArray : public Mrl::Pixvo::CIPBase {
public:
    // The held second side (the duplex collections keep the back there); the base holds none.
    virtual void getBackImage(Mrl::Pixvo::CImg&) {}
    virtual void setBackImage(Mrl::Pixvo::CImg&) {}

    // Front byte k = line byte 2k, back byte length/2 - 1 - k = line byte 2k + 1.
    static void Separate(unsigned char* front, unsigned char* back, const unsigned char* line, long length,
                         long resolution = 0);
    // count 12-bit samples, two in three bytes, into 16-bit words 0..4095.
    static void Extend12To16BitCore(uint16_t* out, const unsigned char* packed, long count);
    static void Extend12To16BitAndArrayCollect(uint16_t* out, const unsigned char* packed, long count,
                                               const tagDUMMYPIXELS* dummyPixels);
    // Unpacks count samples and splits them as Separate does: even ones to front in order, odd ones
    // to back from its end.
    static void Extend12To16BitAndSeparate(uint16_t* front, uint16_t* back, const unsigned char* packed,
                                           long count, const tagDUMMYPIXELS* dummyPixels);

    // A line of three sensor segments interleaved sample by sample, in the fixed layout of 300 or
    // 600 dpi (other resolutions write nothing), or of width samples less the dummy counts.
    static void ArrayCollection(const uint16_t* source, uint16_t* target, long ignored, long resolution);
    static void ArrayCollection(const uint16_t* source, uint16_t* target, long width,
                                const tagDUMMYPIXELS& dummyPixels);
    // Source sample i * step to the position i places before target.
    static void ArrayCollectPara(unsigned char* target, const unsigned char* source, long step, long length);
    static void ArrayCollectPara(uint16_t* target, const uint16_t* source, long step, long length);
    static void Extend8To16BitCore(uint16_t* out, const unsigned char* source, long length);
};

// Bytes of count packed 12-bit samples.
inline long packed12Bytes(long count) { return count / 2 * 3 + (count % 2) * 2; }

namespace detail {
// The plain and the vector forms of the line routines, chosen once per process; both give the same
// bytes (the plain form is the reference).
void extend12To16Plain(uint16_t* out, const unsigned char* packed, long count);
void extend12To16SSE2(uint16_t* out, const unsigned char* packed, long count);
void extend12To16SeparatePlain(uint16_t* front, uint16_t* back, const unsigned char* packed, long count);
void extend12To16SeparateSSE2(uint16_t* front, uint16_t* back, const unsigned char* packed, long count);
// Only where useAvx2().
void extend12To16SeparateAvx2(uint16_t* front, uint16_t* back, const unsigned char* packed, long count);
void separatePlain(unsigned char* front, unsigned char* back, const unsigned char* line, long length);
void separateSSE2(unsigned char* front, unsigned char* back, const unsigned char* line, long length);
bool useSSE2();
bool useAvx2();
} // namespace detail

} // namespace Mrl::Pixvo::MRT4
