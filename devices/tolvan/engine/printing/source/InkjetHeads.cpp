#include "InkjetHeads.h"

#include "cmn.h"
#include "cmn_system.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

namespace SXEngine {

namespace {

constexpr const char* kHeadsSource = "StringFormat";

struct NozzleTable {
    unsigned char entries[300][2];
    constexpr NozzleTable() : entries() {
        for (int n = 0; n < 300; ++n) {
            int h = n / 2;
            bool odd = (n % 2) != 0;
            entries[n][0] = static_cast<unsigned char>((odd ? (15 * h + 8) % 22 : (15 * h) % 22) + 1);
            entries[n][1] = static_cast<unsigned char>((odd ? 2 : 1) + 2 * ((h + 2) / 22));
        }
    }
};
constexpr NozzleTable kNozzles;

uint32_t ReadU32(const unsigned char* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint16_t ReadU16(const unsigned char* p) { return uint16_t(p[0] | p[1] << 8); }

unsigned int Bits(unsigned int value) {
    unsigned int n = 0;
    for (; value != 0; value >>= 4)
        n += DropsLUT[value & 0xF];
    return n;
}

// A one-bit bitmap whose header has been checked against the bytes that hold it: every row read lies
// inside them. Bit 0 is ink whatever the palette says.
struct MonoDib {
    int width = 0;
    int height = 0;
    unsigned int rowBytes = 0;
    const unsigned char* bits = nullptr;
    bool topDown = false;

    // Row r counts from the top of the image.
    bool ink(unsigned int x, unsigned int r) const {
        unsigned int stored = topDown ? r : unsigned(height) - 1 - r;
        return ((bits[size_t(stored) * rowBytes + x / 8] >> (7 - x % 8)) & 1) == 0;
    }
    // Pixels of the row's bytes, pad bits included.
    unsigned int paddedWidth() const { return rowBytes * 8; }
};

// bitsOffset 0: the bits follow the header's own size and two palette entries.
bool OpenMono(const unsigned char* dib, size_t available, size_t bitsOffset, unsigned long long topDown,
              MonoDib& out) {
    if (dib == nullptr || available < 40)
        return false;
    uint32_t headerSize = ReadU32(dib);
    int32_t width = int32_t(ReadU32(dib + 4));
    int32_t height = int32_t(ReadU32(dib + 8));
    uint16_t bitCount = ReadU16(dib + 14);
    uint32_t imageSize = ReadU32(dib + 20);
    if (headerSize < 40 || headerSize > 1024 || bitCount != 1 || width <= 0 || height <= 0 || imageSize == 0)
        return false;
    uint32_t rowBytes = imageSize / uint32_t(height);
    if (rowBytes < (uint32_t(width) + 7) / 8)
        return false;
    size_t offset = bitsOffset != 0 ? bitsOffset : size_t(headerSize) + 8;
    size_t needed = size_t(rowBytes) * uint32_t(height);
    if (available != SIZE_MAX && (offset > available || needed > available - offset))
        return false;
    out.width = width;
    out.height = height;
    out.rowBytes = rowBytes;
    out.bits = dib + offset;
    out.topDown = topDown != 0;
    return true;
}

// The header fields the conversions compare, read without trusting the rest.
bool HeaderFields(const unsigned char* dib, size_t available, int32_t* height, uint16_t* bitCount) {
    if (dib == nullptr || available < 40)
        return false;
    *height = int32_t(ReadU32(dib + 8));
    *bitCount = ReadU16(dib + 14);
    return true;
}

void FinishDrops(unsigned int* drops, unsigned int removed, unsigned int dots) {
    if (drops == nullptr)
        return;
    *drops = *drops > removed ? *drops - removed : 0;
    *drops += dots;
}

unsigned int HeadsLow32(const void* p) { return static_cast<unsigned int>(reinterpret_cast<uintptr_t>(p)); }

} // namespace

const unsigned char HeadNozzles[300][2] = {
#define N(n) {kNozzles.entries[n][0], kNozzles.entries[n][1]}
#define N10(b) N(b), N(b + 1), N(b + 2), N(b + 3), N(b + 4), N(b + 5), N(b + 6), N(b + 7), N(b + 8), N(b + 9)
#define N100(b) N10(b), N10(b + 10), N10(b + 20), N10(b + 30), N10(b + 40), N10(b + 50), N10(b + 60), N10(b + 70), \
                N10(b + 80), N10(b + 90)
    N100(0), N100(100), N100(200)
#undef N100
#undef N10
#undef N
};
const uint32_t DropsLUT[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

HeadGeometry HeadGeometry::forPrinter(unsigned char printerType, unsigned int lineCount, unsigned char nozzleMode,
                                      unsigned char selectedNozzle) {
    HeadGeometry g;
    g.printerType = printerType;
    g.lineCount = lineCount;
    switch (printerType) {
    case 1:
        g.rows = 100;
        g.bytesPerColumn = 44;
        g.columns = 3616;
        g.resolution = 7874;
        g.defaultFontSize = 16;
        g.multiLine = 1;
        g.bitmapRows = lineCount != 0 ? 100 * lineCount / 4 : 100;
        g.nozzleMode = static_cast<signed char>(nozzleMode);
        g.selectedNozzle = static_cast<signed char>(selectedNozzle);
        break;
    case 2:
        g.rows = 75;
        g.bytesPerColumn = 10;
        g.columns = 1504;
        g.resolution = 5905;
        g.defaultFontSize = 14;
        g.multiLine = 1;
        g.bitmapRows = 75;
        break;
    default:
        g.bitmapRows = 12;
        break;
    }
    g.outputSize = g.columns * g.bytesPerColumn;
    g.workBufferSize = g.columns / 8 * g.rows + 1078;
    return g;
}

long InkjetHeads::addEntry(const char* file, int line, _tagLOG_ERROR_CODE kind, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    long written = EventLog::forwardEntry(m_pLog, false, file, line, kind, format, arguments);
    va_end(arguments);
    return written;
}

#define HEAD_LOG(kind, ...) addEntry(kHeadsSource, __LINE__, kind, __VA_ARGS__)

void InkjetHeads::nozzleFlags(bool flags[3]) const {
    flags[0] = flags[1] = flags[2] = true;
    int selected = m_Geo.selectedNozzle;
    if (selected < 0 || selected > 2)
        return; // outside the interface: all three stay on
    switch (m_Geo.nozzleMode) {
    case 1:
        flags[0] = flags[1] = flags[2] = false;
        flags[selected] = true;
        break;
    case 3:
    case -1:
        break;
    default: // 2 and any other value
        flags[selected] = false;
        break;
    }
}

bool InkjetHeads::createHP51645BufferFromMem(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                             unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                             unsigned long long, unsigned int* drops, unsigned int* printLength,
                                             unsigned long long partial, unsigned int startRow, size_t available) {
    if (dib == nullptr || out == nullptr || outSize == nullptr) {
        HEAD_LOG(ERROR, "Bad parameter");
        return false;
    }
    unsigned int expected = partial ? m_Geo.bitmapRows : 100;
    unsigned int start = partial ? startRow : 0;
    MonoDib bmp;
    if (!OpenMono(dib, available, 48, topDown, bmp) || unsigned(bmp.height) != expected || start > 100 ||
        start + unsigned(bmp.height) > 100) {
        HEAD_LOG(ERROR, "Invalid bitmap format");
        return false;
    }
    const unsigned int columns = std::min(m_Geo.columns, *outSize / 44);
    unsigned int c0 = m_Geo.mmToColumns(offset);
    if (c0 >= columns) {
        HEAD_LOG(ERROR, "Unexpected error");
        return false;
    }
    bool flags[3];
    nozzleFlags(flags);
    unsigned int width = std::min<unsigned int>(unsigned(bmp.width), columns);
    unsigned int dots = 0, removed = 0, lastInk = 0;
    bool anyInk = false;
    for (unsigned int x = 0; x < width; ++x) {
        unsigned int a = c0 + x, b = c0 + x + 31;
        bool hasA = a < columns, hasB = b < columns; // a column without either is still read for its ink
        uint16_t wordsA[22] = {}, wordsB[22] = {};
        for (unsigned int r = 0; r < unsigned(bmp.height); ++r) {
            if (!bmp.ink(x, r))
                continue;
            for (unsigned int k = 0; k < 3; ++k) {
                if (!flags[k])
                    continue;
                unsigned int n = 3 * (r + start) + k;
                unsigned int address = HeadNozzles[n][0], primitive = HeadNozzles[n][1];
                if ((n & 1) != 0 ? hasA : hasB) {
                    ((n & 1) != 0 ? wordsA : wordsB)[address - 1] |= uint16_t(1u << (primitive - 1));
                    ++dots;
                }
            }
            lastInk = x;
            anyInk = true;
        }
        for (unsigned int w = 0; w < 22; ++w) {
            if (hasA) {
                unsigned char* p = out + size_t(a) * 44 + w * 2;
                uint16_t v = ReadU16(p);
                if (merge) {
                    removed += Bits(v & 0xAAAA);
                    v &= 0x5555;
                }
                v |= wordsA[w];
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
            if (hasB) {
                unsigned char* p = out + size_t(b) * 44 + w * 2;
                uint16_t v = ReadU16(p);
                if (merge) {
                    removed += Bits(v & 0x5555);
                    v &= 0xAAAA;
                }
                v |= wordsB[w];
                p[0] = uint8_t(v);
                p[1] = uint8_t(v >> 8);
            }
        }
    }
    FinishDrops(drops, removed, dots);
    if (printLength != nullptr)
        *printLength = (c0 + (anyInk ? lastInk : 0)) * 254 / 2000;
    return true;
}

bool InkjetHeads::createHP51645BufferFromMemReverse(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                                    unsigned long long topDown, unsigned long long merge,
                                                    unsigned int offset, unsigned long long, size_t available) {
    if (dib == nullptr || out == nullptr || outSize == nullptr) {
        HEAD_LOG(ERROR, "Bad parameter");
        return false;
    }
    MonoDib bmp;
    if (!OpenMono(dib, available, 48, topDown, bmp) || bmp.height != 100) {
        HEAD_LOG(ERROR, "Invalid bitmap format");
        return false;
    }
    const unsigned int columns = std::min(m_Geo.columns, *outSize / 44);
    unsigned int c0 = std::min(m_Geo.mmToColumns(offset), columns);
    for (unsigned int x = 0; x < unsigned(bmp.width) && x + 1 <= c0; ++x) {
        unsigned int a = c0 - 1 - x, b = a + 31;
        bool hasB = b < columns;
        unsigned char* pa = out + size_t(a) * 44;
        unsigned char* pb = hasB ? out + size_t(b) * 44 : nullptr;
        if (merge) {
            for (unsigned int w = 0; w < 22; ++w) {
                pa[w * 2] &= 0x55;
                pa[w * 2 + 1] &= 0x55;
                if (pb != nullptr) {
                    pb[w * 2] &= 0xAA;
                    pb[w * 2 + 1] &= 0xAA;
                }
            }
        }
        for (unsigned int r = 0; r < 100; ++r) {
            if (!bmp.ink(x, r))
                continue;
            for (unsigned int k = 0; k < 3; ++k) {
                unsigned int n = 3 * r + k;
                unsigned char* p = (n & 1) != 0 ? pa : pb;
                if (p == nullptr)
                    continue;
                unsigned int bit = HeadNozzles[n][1] - 1u;
                p[(HeadNozzles[n][0] - 1u) * 2 + bit / 8] |= uint8_t(1u << (bit % 8));
            }
        }
    }
    return true;
}

bool InkjetHeads::createOLIVETTIBufferFromMem(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                              unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                              unsigned long long reserved, unsigned int* drops,
                                              unsigned int* printLength, size_t available) {
    HEAD_LOG(CALL, "CreateOLIVETTIBufferFromMem(0x%08x,0x%08x,0x%08x,%d,%d,%u,%d)", HeadsLow32(dib),
             HeadsLow32(out), HeadsLow32(outSize), int(topDown), int(merge), offset, int(reserved));
    if (dib == nullptr) {
        HEAD_LOG(ERROR, "Null pointer");
        return false;
    }
    int32_t height = 0;
    uint16_t bitCount = 0;
    MonoDib bmp;
    if (!HeaderFields(dib, available, &height, &bitCount) || bitCount != 1 || height != 75 ||
        !OpenMono(dib, available, 0, topDown, bmp)) {
        HEAD_LOG(ERROR, "Invalid bitmap format");
        return false;
    }
    if (out == nullptr || outSize == nullptr) {
        HEAD_LOG(ERROR, "Null pointer");
        return false;
    }
    const unsigned int columns = std::min(m_Geo.columns, *outSize / 10);
    unsigned int c = m_Geo.mmToColumns(offset);
    unsigned int dots = 0, removed = 0, lastInk = 0;
    for (unsigned int group = 0; group * 8 < unsigned(bmp.width) && c < columns; ++group) {
        for (unsigned int bit = 0; bit < 8 && c < columns; ++bit, ++c) {
            unsigned int x = group * 8 + bit;
            unsigned char column[10] = {};
            for (unsigned int r = 0; r < 75; ++r) {
                if (!bmp.ink(x, r))
                    continue;
                column[r / 8] |= uint8_t(0x80u >> (r % 8));
                ++dots;
                lastInk = group * 8;
            }
            unsigned char* p = out + size_t(c) * 10;
            for (unsigned int i = 0; i < 10; ++i) {
                if (merge && p[i] != 0)
                    removed += Bits(p[i]);
                p[i] = column[i];
            }
        }
    }
    FinishDrops(drops, removed, dots);
    if (printLength != nullptr)
        *printLength = offset + lastInk * 1000 / m_Geo.resolution;
    return true;
}

bool InkjetHeads::createHP96BufferFromMem(unsigned char* dib, unsigned char* out, unsigned int* outSize,
                                          unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                          unsigned long long reserved, unsigned int* drops, unsigned int* printLength,
                                          size_t available) {
    HEAD_LOG(CALL, "CreateHP96BufferFromMem(0x%08x,0x%08x,0x%08x,%d,%d,%u,%d)", HeadsLow32(dib),
             HeadsLow32(out), HeadsLow32(outSize), int(topDown), int(merge), offset, int(reserved));
    if (dib == nullptr) {
        HEAD_LOG(ERROR, "Null pointer received");
        return false;
    }
    int32_t height = 0;
    uint16_t bitCount = 0;
    MonoDib bmp;
    if (!HeaderFields(dib, available, &height, &bitCount) || bitCount != 1 || height != 12 ||
        !OpenMono(dib, available, 0, topDown, bmp)) {
        HEAD_LOG(ERROR, "Invalid bitmap format: must be a monochrome with a height: %u pixels", 12u);
        return false;
    }
    if (out == nullptr || outSize == nullptr) {
        HEAD_LOG(ERROR, "Null pointer");
        return false;
    }
    const unsigned int columns = std::min(m_Geo.columns, *outSize / 2);
    unsigned int c0 = m_Geo.mmToColumns(offset);
    unsigned int end = std::min(c0 + unsigned(bmp.width), columns);
    unsigned int dots = 0, removed = 0, lastGroup = 0;
    bool countRemoved = drops != nullptr && *drops != 0;
    for (unsigned int x = 0; x < bmp.paddedWidth() && c0 + x < end; ++x) {
        unsigned int value = 0;
        for (unsigned int r = 0; r < 12; ++r)
            if (bmp.ink(x, r))
                value |= 1u << (11 - r);
        unsigned char bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
        unsigned char* p = out + size_t(c0 + x) * 2;
        for (int i = 0; i < 2; ++i) {
            if (merge && p[i] != 0) {
                if (countRemoved)
                    removed += Bits(p[i]);
                p[i] = 0;
            }
            p[i] |= bytes[i];
        }
        if (value != 0) {
            dots += Bits(value);
            lastGroup = x / 8;
        }
    }
    FinishDrops(drops, removed, dots);
    if (printLength != nullptr) {
        unsigned int g = lastGroup == 0 ? 0 : lastGroup + 1;
        *printLength = (c0 + 8 * g) * 254 / 1000;
    }
    return true;
}

bool ReadWholeFile(InkjetHeads& log, const char* path, unsigned char** data, unsigned int* size) {
    *data = nullptr;
    *size = 0;
    int fd = -1;
    if (!cmnCreateFile(&fd, path, 0, CMN_FILE_ACTION(1))) {
        log.addEntry(kHeadsSource, __LINE__, ERROR, "cmnCreateFile failed");
        return false;
    }
    unsigned int length = cmnGetFileSize(fd);
    if (length == 0 || length > 0x7FFFFFFFu) {
        log.addEntry(kHeadsSource, __LINE__, ERROR, "cmnGetFileSize failed");
        cmnCloseFile(fd);
        return false;
    }
    auto* buffer = static_cast<unsigned char*>(cmnMalloc(int(length)));
    if (buffer == nullptr) {
        log.addEntry(kHeadsSource, __LINE__, ERROR, "memory allocation failed");
        cmnCloseFile(fd);
        return false;
    }
    unsigned int done = 0;
    if (!cmnReadFile(fd, buffer, length, &done) || done != length) {
        log.addEntry(kHeadsSource, __LINE__, ERROR, "cmnReadFile failed");
        cmnFree(buffer);
        cmnCloseFile(fd);
        return false;
    }
    cmnCloseFile(fd);
    *data = buffer;
    *size = length;
    return true;
}

bool InkjetHeads::fromFile(Head head, const char* path, unsigned char* out, unsigned int* outSize,
                           unsigned long long topDown, unsigned long long merge, unsigned int offset,
                           unsigned long long reserved, unsigned long long reverse, unsigned int* drops,
                           unsigned int* printLength, unsigned long long partial, unsigned int startRow) {
    bool hp51645 = head == Head::HP51645;
    if (path == nullptr || out == nullptr || outSize == nullptr) {
        HEAD_LOG(ERROR, hp51645 ? "Bad parameter" : "Invalid parameters");
        return false;
    }
    if (hp51645)
        HEAD_LOG(CALL, "CreateHP51645BufferFromFile(\"%s\")", path);
    unsigned char* file = nullptr;
    unsigned int size = 0;
    if (!ReadWholeFile(*this, path, &file, &size))
        return false;
    bool result;
    if (size >= 2 && file[0] == 'B' && file[1] == 'M') {
        unsigned char* dib = file + 14;
        size_t available = size > 14 ? size - 14 : 0;
        if (size < 14)
            dib = file; // too short for a file header: the checks below refuse it
        switch (head) {
        case Head::HP51645:
            if (reverse) {
                result = createHP51645BufferFromMemReverse(dib, out, outSize, topDown, 0, offset, reserved, available);
                if (!result)
                    HEAD_LOG(ERROR, "createHP51645BufferFromMemReverse failed");
            } else {
                result = createHP51645BufferFromMem(dib, out, outSize, topDown, merge, offset, reserved, drops,
                                                    printLength, partial, startRow, available);
                if (!result)
                    HEAD_LOG(ERROR, "createHP51645BufferFromMem failed");
            }
            break;
        case Head::Olivetti:
            result = createOLIVETTIBufferFromMem(dib, out, outSize, topDown, merge, offset, reserved, drops,
                                                 printLength, available);
            if (!result)
                HEAD_LOG(ERROR, "createOLIVETTIBufferFromMem failed");
            break;
        default:
            result = createHP96BufferFromMem(dib, out, outSize, topDown, merge, offset, reserved, drops, printLength,
                                             available);
            if (!result)
                HEAD_LOG(ERROR, "createHP96BufferFromMem failed");
            break;
        }
    } else {
        HEAD_LOG(ERROR, "The file \"%s\" does not contain a bitmap", path);
        result = !hp51645;
    }
    cmnFree(file);
    return result;
}

bool InkjetHeads::createHP51645BufferFromFile(const char* path, unsigned char* out, unsigned int* outSize,
                                              unsigned long long topDown, unsigned long long merge,
                                              unsigned int offset, unsigned long long reserved,
                                              unsigned long long reverse, unsigned int* drops,
                                              unsigned int* printLength, unsigned long long partial,
                                              unsigned int startRow) {
    return fromFile(Head::HP51645, path, out, outSize, topDown, merge, offset, reserved, reverse, drops, printLength,
                    partial, startRow);
}

bool InkjetHeads::createOLIVETTIBufferFromFile(const char* path, unsigned char* out, unsigned int* outSize,
                                               unsigned long long topDown, unsigned long long merge,
                                               unsigned int offset, unsigned long long reserved,
                                               unsigned long long reverse, unsigned int* drops,
                                               unsigned int* printLength) {
    return fromFile(Head::Olivetti, path, out, outSize, topDown, merge, offset, reserved, reverse, drops, printLength,
                    0, 0);
}

bool InkjetHeads::createHP96BufferFromFile(const char* path, unsigned char* out, unsigned int* outSize,
                                           unsigned long long topDown, unsigned long long merge, unsigned int offset,
                                           unsigned long long reserved, unsigned long long reverse,
                                           unsigned int* drops, unsigned int* printLength) {
    return fromFile(Head::HP96, path, out, outSize, topDown, merge, offset, reserved, reverse, drops, printLength, 0,
                    0);
}

unsigned char* InkjetHeads::createPrinterDataFromMem(unsigned char* dib, unsigned int& columns, unsigned int offset,
                                                     unsigned long long topDown) {
    HEAD_LOG(CALL, "CreatePrinterDataFromMem(0x%08x,%u,%d)", HeadsLow32(dib), columns, int(topDown));
    MonoDib bmp;
    if (dib == nullptr || !OpenMono(dib, SIZE_MAX, 0, topDown, bmp) || unsigned(bmp.height) != m_Geo.rows)
        return nullptr;
    auto* out = static_cast<unsigned char*>(cmnMalloc(int(m_Geo.outputSize)));
    if (out == nullptr)
        return nullptr;
    const unsigned int bpc = m_Geo.bytesPerColumn;
    size_t pos = 2 + size_t(m_Geo.mmToColumns(offset)) * bpc;
    bool hp96 = m_Geo.printerType != 1 && m_Geo.printerType != 2;
    for (unsigned int x = 0; x < bmp.paddedWidth() && pos + bpc <= m_Geo.outputSize; ++x, pos += bpc) {
        if (hp96) {
            unsigned int value = 0;
            for (unsigned int r = 0; r < 12; ++r)
                if (bmp.ink(x, r))
                    value |= 1u << (11 - r);
            out[pos] = uint8_t(value);
            out[pos + 1] = uint8_t(value >> 8);
        } else {
            for (unsigned int r = 0; r < m_Geo.rows && r / 8 < bpc; ++r)
                if (bmp.ink(x, r))
                    out[pos + r / 8] |= uint8_t(0x80u >> (r % 8));
        }
    }
    columns = unsigned(bmp.width);
    return out;
}

} // namespace SXEngine
