#pragma once
// Steps every current family's template shares: the raw transfers over its command set, the
// descriptor exchange through its codec, the RS-232 send and the operations still to come.

#include "LqCommands.h"
#include "Records.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace brm::tpl {

// An operation whose part of the template is not built yet: logs "ERROR: <name> not available yet"
// and answers 0.
int NotAvailable(const char* name);
// Logs a descriptor reply whose id is not the one asked for.
void LogOtherReply(int asked, const uint8_t* vec);

constexpr unsigned kEnergySaveImage = 65536;
// Copies the data records (up to the first record of another type, at most `count`) into the
// zeroed 64 KiB image; `length` becomes the end of the highest record. False, with a log line, for a
// record longer than its 16 data bytes or reaching past the image.
bool FlattenEnergySave(const _INTEL_HEX_RECORD* records, unsigned count, uint8_t* image, unsigned* length);

// Print columns per 100 position units, by print density.
constexpr unsigned kDensityTable[8] = {10, 13, 17, 22, 29, 37, 48, 62};

// One-bit bitmap rows (`rowBytes` each, most significant bit leftmost, 0 = ink) to printer columns
// of `columnBytes` bytes (dot 8g+k in bit k of byte g) in `work`, 8 x 8 pixels at a time: pixel
// columns below `columns` (rounded up to 8), rows below `rows`. `invert` makes 1 bits ink; rows past
// the end of a last partial group stay blank.
void BitmapToColumns(const uint8_t* bits, unsigned rowBytes, unsigned columns, unsigned rows, unsigned columnBytes,
                     bool invert, uint8_t* work);

// The decoder type of a "MICR Font" value: 0 CMC-7 (1), 1 E-13B (2), 2 automatic (0).
inline unsigned MicrDecoderType(int font) { return font == 0 ? 1u : font == 1 ? 2u : 0u; }

// Writes a MICR sample dump for the owner only; a file that cannot be written is removed.
void DumpSamples(const char* path, const void* data, unsigned bytes);

// What the MICR-samples event and GetMICRPtr hand out.
struct MicrSampleRecord {
    uint16_t* samples = nullptr;
    uint32_t bytes = 0;
};

// Builds the vector of `id` and sends it (1 on success).
template <class Commands>
int SendVector(Commands& commands, const DescriptorCodec& codec, int id) {
    uint8_t vec[kMaxVector] = {};
    const unsigned length = codec.StructToVect(uint16_t(id), vec);
    if (length == 0)
        return 0;
    return commands.SendData(unsigned(id), vec, length);
}

// Reads the vector of `id` with `size` payload bytes into a zeroed buffer and decodes at most that
// many (1 on success). A reply for another id updates that record; it is logged.
template <class Commands>
int ReadVector(Commands& commands, DescriptorCodec& codec, int id, unsigned size) {
    if (size + 4 > codec.Limit())
        return 0;
    std::vector<char> buffer(size + 4, 0);
    if (commands.ReadData(unsigned(id), buffer.data(), size + 4) == 0)
        return 0;
    const auto* vec = reinterpret_cast<const uint8_t*>(buffer.data());
    LogOtherReply(id, vec);
    return codec.VectToStruct(vec, size);
}

// Sends at most 100 bytes to the scanner's RS-232 port through a 110-byte work buffer.
template <class Commands>
int Rs232Send(Commands& commands, const unsigned char* data, unsigned length) {
    if (length == 0)
        return 1;
    if (data == nullptr)
        return 0;
    unsigned char work[110] = {};
    const unsigned n = std::min(length, 100u);
    std::memcpy(work, data, n);
    return commands.SendRs232Data(work, n);
}

} // namespace brm::tpl
