#pragma once
// Run-length code tables of the bitonal coders and decoders, and the byte bit-reversal table.

#include <cstdint>

namespace brm::fax {

struct Code {
    uint16_t bits;
    uint8_t length;
};

// 64 terminating codes (runs 0..63), then 40 make-up codes (64, 128, ... 2560).
extern const Code kWhite[104];
extern const Code kBlack[104];
// Vertical modes for a1 - b1 = -3..3.
extern const Code kVertical[7];

// Decoding: the next 13 bits index the table; length 0 marks an invalid code. Runs of 64 and above
// are make-up codes.
struct DecodeEntry {
    uint16_t run;
    uint8_t length;
    uint8_t makeUp;
};
extern const DecodeEntry* const kWhiteDecoding;
extern const DecodeEntry* const kBlackDecoding;
constexpr int kDecodeBits = 13;

extern const uint8_t kBitOrder[256];

} // namespace brm::fax
