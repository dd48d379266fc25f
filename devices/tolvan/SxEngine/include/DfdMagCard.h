#pragma once
// Plain pieces of the ultrasonic double-feed detector and the card reader that need no scanner: the
// detector's configuration frame, the self-test bounds and the card result record.

#include "Identity.h"
#include "LinkedList.h"

namespace SXEngine {

// The configuration frame for the detector (9 bytes, or 13 when value 3 is programmed); with halve
// the 16-bit value of configuration bytes 1 and 2 goes out halved. Returns the frame length.
unsigned int BuildUsDfdConfigFrame(const _eepromid& id, unsigned long halve, unsigned char frame[13]);

// The self test's accepted readings: value 1 scaled by the limits in percent, unsigned 32-bit.
struct UsDfdBounds {
    unsigned int lower;
    unsigned int upper;
};
UsDfdBounds UsDfdSelfTestBounds(unsigned int value1, int lowerLimit, int upperLimit);
// The reading of 11 bytes of detector results: the mean of bytes 1 and 5, in 16-bit arithmetic.
unsigned short UsDfdReading(const unsigned char results[11]);

// One card as the application gets it: status and length travel with WMPAR_MAGCARD.
struct MagCardRecord {
    unsigned int status;
    unsigned int length;
    unsigned char data[512];
};
static_assert(sizeof(MagCardRecord) == 520, "card record layout");

enum : unsigned int { MagCardDecoded = 0, MagCardDecodedWithErrors = 1, MagCardRawStream = 2, MagCardDecodedErr7 = 3 };
// The record status of a decoder result; a result without a status of its own hands over the raw
// stream, so nothing is reported as decoded that was not.
unsigned int MagCardStatus(int decoderError);

} // namespace SXEngine

namespace SXEngine {

constexpr unsigned int kMagCardStreamBytes = 266;

// Writes "<stamp>-MCStream<count>.txt" (one "%02X\n" line a byte) and ".bin" (the bytes as they are)
// of the first kMagCardStreamBytes of a stream into folder, owner-only. A file that cannot be
// created is skipped; binaryShort tells whether the binary file took fewer bytes than it should.
void WriteMagCardStreamFiles(const char* folder, const char* stamp, unsigned int count,
                             const unsigned char* stream, bool* binaryShort);

} // namespace SXEngine

namespace SXEngine {

// Cards waiting for the bridge thread; what is left at the end is freed with the list.
class MagCardQueue : public LinkedList {
public:
    MagCardQueue() = default;
    ~MagCardQueue() {
        while (FreeHead()) {
        }
    }
};

} // namespace SXEngine
