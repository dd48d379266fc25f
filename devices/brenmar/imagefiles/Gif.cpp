// GIF files: one image of palette indices written as a GIF87a stream with a hashing LZW coder;
// the first image of a GIF87a or GIF89a stream read back, interlaced or not.

#include "Bitonal.h"
#include "Frame.h"
#include "ImageFiles.h"
#include "Input.h"

#include <atomic>
#include <climits>
#include <cstring>

using namespace brm::imagefiles;

BRM_CODEC_EXPORT const uint16_t stGIFInterleavedStartLine[4] = {0, 4, 2, 1};
BRM_CODEC_EXPORT const uint16_t stGIFInterleavedSkipLines[4] = {8, 8, 4, 2};
BRM_CODEC_EXPORT const uint16_t wWordMask[16] = {0,   1,    3,    7,    15,   31,    63,    127,
                                                 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};
// The writer's longest table string plus one. Process-wide; it only sets how many pixels wait
// between bands, so the stream does not depend on it.
std::atomic<uint16_t> wGIFLongestString{2};

thread_local uint16_t brm::imagefiles::pwStackOfRuns[kStackOfRuns];

BRM_CODEC_EXPORT const int16_t shWordMask[16] = {0,   1,    3,    7,    15,   31,    63,    127,
                                                 255, 511, 1023, 2047, 4095, 8191, 16383, 32767};

namespace {

constexpr int kHashSlots = 16384;
constexpr int kMaxCode = 4096;
constexpr uint32_t kInputBlock = 16384;
constexpr uint32_t kInputCapacity = 16716;
constexpr int kBandSlack = 4128;
// bGifFirstCall once a write of the stream failed: every later call answers 19 and writes nothing.
constexpr uint8_t kGifFailed = 2;

// Ends the stream after a failed write: the buffer holds nothing more to place or flush.
int Failed(CompStruct* r) {
    r->bGifFirstCall = kGifFailed;
    r->wBufferUsed = 0;
    r->wGifBlockCount = r->wGifBitPos = 0;
    brm::codec::SetImageError(19);
    return 19;
}

// ---- Writer ----

uint16_t* Hash(CompStruct* r) { return r->pwGifHash; }
uint16_t EntryPrefix(const CompStruct* r, int code) {
    const uint8_t* e = r->pbGifStrings + 3 * code;
    return static_cast<uint16_t>(e[0] | e[1] << 8);
}
uint8_t EntrySuffix(const CompStruct* r, int code) { return r->pbGifStrings[3 * code + 2]; }

int Slot(int prefix, int pixel, int length) { return (prefix ^ pixel << 6 ^ length << 11) & (kHashSlots - 1); }

// Enters (prefix, pixel) as the next code at `slot`, or the first free slot after it.
void Enter(CompStruct* r, int code, int prefix, int pixel, int slot) {
    uint8_t* e = r->pbGifStrings + 3 * code;
    e[0] = static_cast<uint8_t>(prefix);
    e[1] = static_cast<uint8_t>(prefix >> 8);
    e[2] = static_cast<uint8_t>(pixel);
    while (Hash(r)[slot] != 0)
        slot = (slot + 1) & (kHashSlots - 1);
    Hash(r)[slot] = static_cast<uint16_t>(code);
}

// Closes every full 255-byte sub-block, moving the bytes already placed beyond it up by one, and
// writes the buffer out when the next length byte reaches its end.
int CloseFullBlocks(CompStruct* r) {
    uint8_t* b = r->pbBuffer;
    while (r->wGifBlockCount >= 255) {
        const uint32_t length = r->wBufferUsed;
        b[length] = 255;
        const uint32_t next = length + 256;
        const uint32_t beyond = r->wGifBlockCount - 255u + (r->wGifBitPos ? 1u : 0u);
        std::memmove(b + next + 1, b + next, beyond);
        b[next] = 0;
        r->wBufferUsed = static_cast<uint16_t>(next);
        r->wGifBlockCount = static_cast<uint16_t>(r->wGifBlockCount - 255);
        if (r->wBufferUsed >= r->wBufferSize) {
            if (funcWriteFile(r, b, r->wBufferSize) != r->wBufferSize)
                return Failed(r);
            const uint32_t rest = r->wBufferUsed - r->wBufferSize + 1u + beyond;
            std::memmove(b, b + r->wBufferSize, rest);
            r->wBufferUsed = static_cast<uint16_t>(r->wBufferUsed - r->wBufferSize);
        }
    }
    return 0;
}

int AddEntry(CompStruct* r, int prefix, int pixel, int slot) {
    const int code = r->wGifNextCode;
    Enter(r, code, prefix, pixel, slot);
    r->wGifNextCode = static_cast<uint16_t>(code + 1);
    if (code >= (1 << r->wGifCodeSize)) {
        ++r->wGifCodeSize;
        if (r->wGifCodeSize > 12) {
            r->wGifCodeSize = 12;
            return funcClearCode(r) < 0 ? 19 : 0;
        }
    }
    return 0;
}

uint32_t CarrySize(const CompStruct* r) { return r->wWidth + 8192u; }

// ---- Reader ----

// String table: 4097 entries of three 16-bit words (pool position of the entry's own bytes, their
// count, the entry whose string comes before them, 0 = none), then the decoder's own words. The own
// bytes live in the pool pbReaderBuffer, at most 8 an entry.
constexpr size_t kTableBytes = 24614;
constexpr int kTableEntries = 4097;
constexpr size_t kPoolBytes = 32808;
constexpr uint16_t kOwnMax = 8;
constexpr uint32_t kRefillBytes = 4096;
constexpr uint32_t kLowWater = 10;
constexpr uint16_t kNoCode = 0xFFFF;

struct ReaderState {
    uint16_t previous; // the last code read; kNoCode right after a clear
    uint16_t clear;
    uint16_t codeSize;
    uint16_t next;  // the entry the next code defines
    uint16_t ended; // the block terminator, or the end of the input, has been met
};
static_assert(sizeof(ReaderState) <= kTableBytes - 6 * kTableEntries, "the state fits behind the entries");

uint16_t* Entries(DecompStruct* r) { return static_cast<uint16_t*>(r->pReaderTable); }
ReaderState* State(DecompStruct* r) {
    return reinterpret_cast<ReaderState*>(static_cast<uint8_t*>(r->pReaderTable) + 6 * kTableEntries);
}

// Packs the sub-blocks of pbInput[from, to) down to `at`, dropping their length bytes; a sub-block
// the bytes end inside is continued by the next pack (wBlockRemain). Answers the packed end.
uint32_t PackSubBlocks(DecompStruct* r, uint32_t from, uint32_t to, uint32_t at) {
    uint8_t* b = r->pbInput;
    ReaderState* s = State(r);
    while (from < to && s->ended == 0) {
        if (r->wBlockRemain == 0) {
            r->wBlockRemain = b[from++];
            if (r->wBlockRemain == 0)
                s->ended = 1;
            continue;
        }
        const uint32_t n = to - from < r->wBlockRemain ? to - from : r->wBlockRemain;
        std::memmove(b + at, b + from, n);
        at += n;
        from += n;
        r->wBlockRemain = static_cast<uint16_t>(r->wBlockRemain - n);
    }
    return at;
}

// Keeps at least the low-water mark of packed bytes ahead of wInputIndex while the data goes on.
void TopUp(DecompStruct* r) {
    ReaderState* s = State(r);
    while (static_cast<uint32_t>(r->wInputCount - r->wInputIndex) < kLowWater && s->ended == 0) {
        const uint32_t left = static_cast<uint32_t>(r->wInputCount - r->wInputIndex);
        std::memmove(r->pbInput, r->pbInput + r->wInputIndex, left);
        r->wInputIndex = 0;
        r->wInputCount = static_cast<uint16_t>(left);
        const int got = funcReadInput(r, r->pbInput + left, kRefillBytes);
        if (got <= 0) {
            s->ended = 1;
            return;
        }
        r->wInputCount = static_cast<uint16_t>(PackSubBlocks(r, left, left + static_cast<uint32_t>(got), left));
    }
}

// The next code: `width` bits from the bytes at wInputIndex, from wBitOffset on, least significant
// first; -1 when the data holds no whole code more.
int NextCode(DecompStruct* r, int width) {
    TopUp(r);
    const uint32_t index = r->wInputIndex, bits = r->wBitOffset + static_cast<uint32_t>(width);
    if (index + (bits + 7) / 8 > r->wInputCount)
        return -1;
    const uint8_t* p = r->pbInput + index;
    uint32_t word = p[0];
    if (bits > 8)
        word |= static_cast<uint32_t>(p[1]) << 8;
    if (bits > 16)
        word |= static_cast<uint32_t>(p[2]) << 16;
    r->wInputIndex = static_cast<uint16_t>(index + bits / 8);
    r->wBitOffset = static_cast<uint16_t>(bits % 8);
    return static_cast<int>((word >> (bits - width)) & static_cast<uint16_t>(shWordMask[width]));
}

// Writes the string of a table code at `out` by walking its links onto the stack of runs and
// copying the pieces back oldest first; answers its length, 0 when the chain is deeper than the stack.
int PutString(DecompStruct* r, int code, uint8_t* out) {
    const uint16_t* e = Entries(r);
    const uint8_t* pool = r->pbReaderBuffer;
    if (e[3 * code + 2] == 0) {
        std::memcpy(out, pool + e[3 * code], e[3 * code + 1]);
        return e[3 * code + 1];
    }
    uint16_t* stack = pwStackOfRuns;
    int depth = 0;
    for (int c = code; c != 0; c = e[3 * c + 2]) {
        if (depth == kStackOfRuns)
            return 0;
        stack[depth++] = static_cast<uint16_t>(c);
    }
    int length = 0;
    while (depth > 0) {
        const uint16_t* piece = e + 3 * stack[--depth];
        std::memcpy(out + length, pool + piece[0], piece[1]);
        length += piece[1];
    }
    return length;
}

// Enters the string of `previous` and `pixel` as `code`: up to 8 own bytes are copied together,
// a longer string keeps only the pixel and links to `previous`.
bool Define(DecompStruct* r, int code, int previous, uint8_t pixel) {
    uint16_t* e = Entries(r);
    const ReaderState* s = State(r);
    uint16_t* to = e + 3 * code;
    const bool literal = previous < s->clear;
    const uint16_t own = literal ? 1 : e[3 * previous + 1];
    const uint16_t count = own < kOwnMax ? static_cast<uint16_t>(own + 1) : 1;
    if (r->wPoolPos + count > kPoolBytes)
        return false;
    uint8_t* pool = r->pbReaderBuffer + r->wPoolPos;
    if (own < kOwnMax) {
        if (literal)
            pool[0] = static_cast<uint8_t>(previous);
        else
            std::memcpy(pool, r->pbReaderBuffer + e[3 * previous], own);
        pool[own] = pixel;
        to[2] = literal ? 0 : e[3 * previous + 2];
    } else {
        pool[0] = pixel;
        to[2] = static_cast<uint16_t>(previous);
    }
    to[0] = r->wPoolPos;
    to[1] = count;
    r->wPoolPos = static_cast<uint16_t>(r->wPoolPos + count);
    return true;
}

// Makes at least `need` bytes available from *index, moving the rest to the front and reading
// from the descriptor; false when the data ends first.
bool Ensure(uint8_t* buffer, int* index, int* count, int descriptor, int need) {
    if (*count - *index >= need)
        return true;
    const int rest = *count - *index;
    if (rest > 0 && *index > 0)
        std::memmove(buffer, buffer + *index, static_cast<size_t>(rest));
    *index = 0;
    *count = rest;
    while (*count < need) {
        const int n = func1ReadFile(descriptor, buffer + *count, kInputBlock);
        if (n <= 0)
            return false;
        *count += n;
    }
    return true;
}

// Steps over data sub-blocks up to and including their terminator.
bool SkipSubBlocks(uint8_t* buffer, int64_t* offset, int* index, int* count, int descriptor) {
    for (;;) {
        if (!Ensure(buffer, index, count, descriptor, 1))
            return false;
        const int n = buffer[*index];
        if (!Ensure(buffer, index, count, descriptor, n + 1))
            return false;
        *index += n + 1;
        *offset += n + 1;
        if (n == 0)
            return true;
    }
}

bool Skip(uint8_t* buffer, int64_t* offset, int* index, int* count, int descriptor, int bytes) {
    if (!Ensure(buffer, index, count, descriptor, bytes))
        return false;
    *index += bytes;
    *offset += bytes;
    return true;
}

} // namespace

BRM_CODEC_EXPORT int funcInitGIFComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == 0)
        return Fail(1);
    const int bits = r->wBitsPerPixel;
    r->wLineBytes = r->wWidth;
    int64_t size = static_cast<int64_t>(r->wBandLines) * r->wWidth + 32;
    if (size < 8192)
        size = 8192;
    if (size > 65535)
        return Fail(45);
    if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
        return Fail(15);
    r->pbBuffer = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(size) + 512, 1));
    if (r->pbBuffer == nullptr)
        return Fail(2);
    r->wBufferSize = static_cast<uint16_t>(size);
    uint8_t* h = r->pbBuffer;
    const bool palette = r->pbPalette != nullptr && r->bPalette != 0;
    std::memcpy(h, "GIF87a", 6);
    Put16(h + 6, r->wWidth);
    Put16(h + 8, r->wHeight);
    h[10] = static_cast<uint8_t>((palette ? 0x80 : 0) + bits - 1);
    uint32_t used = 13;
    if (palette) {
        std::memcpy(h + used, r->pbPalette, static_cast<size_t>(3 << bits));
        used += 3u << bits;
    }
    h[used] = ',';
    Put16(h + used + 5, r->wWidth);
    Put16(h + used + 7, r->wHeight);
    h[used + 9] = static_cast<uint8_t>(bits - 1);
    h[used + 10] = static_cast<uint8_t>(bits < 2 ? 2 : bits);
    used += 11;
    r->wBufferUsed = static_cast<uint16_t>(used);
    r->lDataOffset = used;
    if (funcSeekCompFile(r, r->lStartOffset, 0) == -1) {
        Release(r->pbBuffer);
        return Fail(3);
    }
    r->lPosition = 0;
    if (r->wBitsPerPixel == 1)
        r->wBitsPerPixel = 2;
    const int depth = r->wBitsPerPixel;
    r->wGifNextCode = static_cast<uint16_t>((1 << depth) + 2);
    r->wGifBitPos = 0;
    r->wGifCodeSize = static_cast<uint16_t>(depth + 1);
    r->wGifPending = r->wGifPendingOffset = r->wGifBlockCount = r->wGifPrefix = 0;
    r->bGifFirstCall = 1;
    wGIFLongestString = 2;
    r->pfnWriteLines = funcWriteGIFBitsD;
    if (funcSetupGIFComp(r) < 0) {
        Release(r->pbBuffer);
        return -1;
    }
    return 0;
}

BRM_CODEC_EXPORT int funcSetupGIFComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    // The waiting pixels are counted in 16 bits.
    if (CarrySize(r) > 65535)
        return Fail(45);
    r->pwGifHash = static_cast<uint16_t*>(std::calloc(kHashSlots, sizeof(uint16_t)));
    r->pbGifStrings = static_cast<uint8_t*>(std::calloc(kMaxCode + 1, 3));
    r->pbGifCarry = static_cast<uint8_t*>(std::malloc(CarrySize(r)));
    if (r->pwGifHash == nullptr || r->pbGifStrings == nullptr || r->pbGifCarry == nullptr) {
        Release(r->pwGifHash);
        Release(r->pbGifStrings);
        Release(r->pbGifCarry);
        return Fail(2);
    }
    r->wGifCarrySize = static_cast<uint16_t>(CarrySize(r));
    return 0;
}

BRM_CODEC_EXPORT int funcWriteGIFCode(uint16_t code, CompStruct* r, int last) {
    if (r == nullptr || r->pbBuffer == nullptr)
        return Fail(12);
    if (r->bGifFirstCall == kGifFailed || CloseFullBlocks(r) != 0)
        return 19;
    uint8_t* b = r->pbBuffer;
    uint32_t at = r->wBufferUsed + 1u + r->wGifBlockCount;
    uint32_t acc = (r->wGifBitPos ? b[at] : 0u) | static_cast<uint32_t>(code & wWordMask[r->wGifCodeSize]) << r->wGifBitPos;
    uint32_t bits = r->wGifBitPos + r->wGifCodeSize;
    while (bits >= 8) {
        b[at++] = static_cast<uint8_t>(acc);
        acc >>= 8;
        bits -= 8;
        ++r->wGifBlockCount;
    }
    if (bits > 0)
        b[at] = static_cast<uint8_t>(acc);
    r->wGifBitPos = static_cast<uint16_t>(bits);
    if (!last)
        return 0;
    if (CloseFullBlocks(r) != 0)
        return 19;
    const uint32_t length = r->wGifBlockCount + (r->wGifBitPos ? 1u : 0u);
    uint32_t end = r->wBufferUsed;
    if (length > 0) {
        b[end] = static_cast<uint8_t>(length);
        end += 1 + length;
    }
    b[end++] = 0;
    b[end++] = ';';
    if (funcWriteFile(r, b, end) != static_cast<int>(end))
        return Failed(r);
    r->wBufferUsed = 0;
    r->wGifBlockCount = r->wGifBitPos = 0;
    return 0;
}

BRM_CODEC_EXPORT int funcClearCode(CompStruct* r) {
    if (r == nullptr || r->pwGifHash == nullptr)
        return Fail(12);
    const int depth = r->wBitsPerPixel;
    if (funcWriteGIFCode(static_cast<uint16_t>(1 << depth), r, 0) != 0)
        return -1;
    r->wGifNextCode = static_cast<uint16_t>((1 << depth) + 2);
    r->wGifCodeSize = static_cast<uint16_t>(depth + 1);
    wGIFLongestString = 2;
    std::memset(r->pwGifHash, 0, kHashSlots * sizeof(uint16_t));
    return 0;
}

// Pixels wait in the carry buffer until they are coded. Between calls at least the longest
// string plus one stay waiting, and a match that runs out of pixels is taken again once the next
// band is there, so no string is cut at a band boundary. Strings stay shorter than a line.
BRM_CODEC_EXPORT int funcWriteGIFBitsD(int, int y0, int, int y1, const uint8_t* pixels, CompStruct* r) {
    if (r == nullptr || r->pbBuffer == nullptr || r->pwGifHash == nullptr || r->pbGifCarry == nullptr)
        return Fail(12);
    if (r->bGifFirstCall == kGifFailed)
        return 19;
    const bool flush = y0 == y1;
    if (!flush && (y1 < y0 || pixels == nullptr))
        return Fail(8);
    const uint32_t width = r->wWidth;
    const uint32_t capacity = r->wGifCarrySize;
    const int lines = flush ? 0 : y1 - y0;
    const int mask = (1 << r->wBitsPerPixel) - 1;
    uint8_t* carry = r->pbGifCarry;
    uint32_t offset = r->wGifPendingOffset, waiting = r->wGifPending;
    int line = 0, prefix = r->wGifPrefix;
    auto save = [&] {
        r->wGifPendingOffset = static_cast<uint16_t>(offset);
        r->wGifPending = static_cast<uint16_t>(waiting);
        r->wGifPrefix = static_cast<uint16_t>(prefix);
    };
    // Moves the waiting pixels to the front and appends whole lines while they fit.
    auto append = [&] {
        if (offset > 0 && waiting > 0)
            std::memmove(carry, carry + offset, waiting);
        offset = 0;
        for (; line < lines && waiting + width <= capacity; ++line, waiting += width) {
            const uint8_t* from = pixels + static_cast<size_t>(line) * width;
            for (uint32_t x = 0; x < width; ++x)
                carry[waiting + x] = static_cast<uint8_t>(from[x] & mask);
        }
    };
    if (r->bGifFirstCall) {
        r->bGifFirstCall = 0;
        if (funcClearCode(r) < 0)
            return 19;
    }
    for (;;) {
        while (waiting < wGIFLongestString + 1u && line < lines) {
            const int before = line;
            append();
            if (line == before)
                break;
        }
        if (waiting == 0 || (!flush && line >= lines && waiting <= wGIFLongestString + 1u))
            break;
        const uint8_t* p = carry + offset;
        prefix = p[0];
        uint32_t next = 1, length = 2;
        int slot = next < waiting ? Slot(prefix, p[next], static_cast<int>(length)) : 0;
        while (next < waiting && length < width) {
            const int code = Hash(r)[slot];
            if (code == 0)
                break;
            if (EntryPrefix(r, code) == prefix && EntrySuffix(r, code) == p[next]) {
                prefix = code;
                ++next;
                ++length;
                if (next < waiting)
                    slot = Slot(code, p[next], static_cast<int>(length));
            } else {
                slot = (slot + 1) & (kHashSlots - 1);
            }
        }
        if (next >= waiting && !flush) {
            // Ran out: match again with more pixels, now or on the next call.
            const int before = line;
            if (line < lines)
                append();
            if (line > before)
                continue;
            break;
        }
        if (funcWriteGIFCode(static_cast<uint16_t>(prefix), r, 0) != 0)
            return 19;
        if (next < waiting) {
            if (AddEntry(r, prefix, p[next], slot) != 0)
                return 19;
            if (length >= wGIFLongestString)
                wGIFLongestString = static_cast<uint16_t>(length + 1);
        }
        offset += next;
        waiting -= next;
    }
    save();
    if (!flush)
        return 0;
    return funcWriteGIFCode(static_cast<uint16_t>((1 << r->wBitsPerPixel) + 1), r, 1);
}

BRM_CODEC_EXPORT int funcExitGIFComp(CompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    int result = 0;
    if (r->bGifFirstCall == kGifFailed ||
        (r->pbBuffer != nullptr && r->pwGifHash != nullptr && funcWriteGIFBitsD(0, 0, 0, 0, nullptr, r) != 0))
        result = Fail(19);
    Release(r->pwGifHash);
    Release(r->pbGifStrings);
    Release(r->pbGifCarry);
    Release(r->pbBuffer);
    return result;
}

BRM_CODEC_EXPORT int funcInitGIFDecomp(DecompStruct* r) {
    if (r == nullptr || r->pbInput == nullptr)
        return Fail(12);
    uint8_t* b = r->pbInput;
    int count = r->wInputCount;
    if (count < 13)
        return Fail(4);
    std::memcpy(r->szFormat, b, 6);
    r->szFormat[6] = 0;
    const int packed = b[10];
    r->wBitsPerPixel = static_cast<int16_t>((packed & 7) + 1);
    r->wColors = static_cast<int16_t>(1 << r->wBitsPerPixel);
    r->bPaletteSet = 0;
    if (r->pbHeaderCopy != nullptr)
        std::memcpy(r->pbHeaderCopy, b, 13);
    const bool global = (packed & 0x80) != 0;
    const int header = 13 + (global ? 3 * r->wColors : 0);
    if (count < header)
        return Fail(4);
    if (global && r->pbPalette != nullptr) {
        std::memcpy(r->pbPalette, b + 13, static_cast<size_t>(3 * r->wColors));
        r->bPaletteSet = 1;
    }
    int64_t offset = r->lInputPosition + header;
    int index = header;
    const int descriptor = r->iFile == -1 ? -1 : r->iFile;
    if (funcGetImage(b, &offset, &index, descriptor, &count, 0) != 1)
        return Fail(11);
    if (!Ensure(b, &index, &count, descriptor, 10))
        return Fail(4);
    const uint8_t* d = b + index;
    r->lInputPosition = offset + 10;
    r->wWidth = Le16(d + 5);
    r->wHeight = Le16(d + 7);
    const int local = d[9];
    r->bInterlaced = (local & 0x40) ? 1 : 0;
    if ((local & 7) > 0 || (local & 0x80)) {
        r->wBitsPerPixel = static_cast<int16_t>((local & 7) + 1);
        r->wColors = static_cast<int16_t>(1 << r->wBitsPerPixel);
    }
    if (local & 0x80) {
        const int table = 3 * r->wColors;
        if (r->pbPalette != nullptr) {
            if (!Ensure(b, &index, &count, descriptor, 10 + table))
                return Fail(4);
            std::memcpy(r->pbPalette, b + index + 10, static_cast<size_t>(table));
            r->bPaletteSet = 1;
        }
        r->lInputPosition += table;
    }
    r->wInputCount = static_cast<uint16_t>(count);
    return 1;
}

BRM_CODEC_EXPORT int funcSetupGIF(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (!WindowFits(r))
        return Fail(8);
    r->pbInput = static_cast<uint8_t*>(std::calloc(kInputCapacity, 1));
    r->pbBand = static_cast<uint8_t*>(std::malloc(8 * static_cast<size_t>(r->wWidth) + kBandSlack));
    r->pbReaderBuffer = static_cast<uint8_t*>(std::malloc(kPoolBytes));
    r->pReaderTable = std::calloc(kTableBytes, 1);
    if (r->pbInput == nullptr || r->pbBand == nullptr || r->pbReaderBuffer == nullptr || r->pReaderTable == nullptr) {
        ReleaseDecoding(r);
        return Fail(2);
    }
    r->wInputBufferSize = kInputBlock;
    r->wLineBytes = r->wWidth;
    r->wBandLinesMax = 8;
    r->iBandSize = 8 * r->wWidth + kBandSlack;
    r->iBandBytes = 0;
    r->iBandTarget = 0;
    r->wLine = r->wOutLine = r->wLinesDone = 0;
    r->wBlockRemain = 0;
    r->wBitOffset = 0;
    r->wPoolPos = 0;
    r->iError = 0;
    if (!SeekInput(r, r->lInputPosition)) {
        ReleaseDecoding(r);
        return Fail(3);
    }
    if (FirstRead(r) <= 0) {
        ReleaseDecoding(r);
        return Fail(4);
    }
    const int codeSize = r->pbInput[0];
    if (codeSize < 2 || codeSize > 8) {
        ReleaseDecoding(r);
        return Fail(10);
    }
    ReaderState* s = State(r);
    s->clear = static_cast<uint16_t>(1 << codeSize);
    s->codeSize = static_cast<uint16_t>(codeSize);
    s->previous = kNoCode;
    s->next = static_cast<uint16_t>(s->clear + 2);
    r->wInputCount = static_cast<uint16_t>(PackSubBlocks(r, 1, r->wInputCount, 0));
    r->wInputIndex = 0;
    r->wCodeWidth = static_cast<uint16_t>(codeSize + 1);
    r->wNextCode = s->next;
    return 1;
}

BRM_CODEC_EXPORT int funcReadGIF(DecompStruct* r, int n) {
    if (r == nullptr || r->pbBand == nullptr || r->pReaderTable == nullptr || r->pbReaderBuffer == nullptr ||
        r->pbInput == nullptr)
        return Fail(12);
    if (n < 0 || n > r->wBandLinesMax)
        return Fail(8);
    ReaderState* s = State(r);
    uint8_t* band = r->pbBand;
    const int64_t carried = r->iBandBytes > static_cast<int64_t>(r->iBandTarget) ? r->iBandBytes - r->iBandTarget : 0;
    if (carried > 0)
        std::memmove(band, band + r->iBandTarget, static_cast<size_t>(carried));
    const int64_t target = static_cast<int64_t>(r->wWidth) * n;
    r->iBandTarget = static_cast<uint32_t>(target);
    int64_t done = carried;
    int width = r->wCodeWidth, next = s->next, previous = s->previous == kNoCode ? -1 : s->previous;
    const int clear = s->clear;
    int failure = 0;
    while (done < target) {
        const int code = NextCode(r, width);
        if (code < 0 || code == clear + 1) {
            failure = 9;
            break;
        }
        if (code == clear) {
            next = clear + 2;
            previous = -1;
            width = s->codeSize + 1;
            r->wPoolPos = 0;
            std::memset(r->pReaderTable, 0, 6 * kTableEntries);
            continue;
        }
        if (previous < 0) {
            if (code > clear) {
                failure = 10;
                break;
            }
            band[done++] = static_cast<uint8_t>(code);
            previous = code;
            continue;
        }
        if (code > next || (code == next && next >= kMaxCode)) {
            failure = 10;
            break;
        }
        uint8_t* out = band + done;
        // A code of its own string, or the entry being defined: the previous string and its first pixel.
        const int of = code == next ? previous : code;
        int length = 1;
        if (of < clear)
            out[0] = static_cast<uint8_t>(of);
        else if ((length = PutString(r, of, out)) == 0) {
            failure = 10;
            break;
        }
        const uint8_t head = out[0];
        if (code == next)
            out[length++] = head;
        done += length;
        if (next < kMaxCode) {
            if (!Define(r, next, previous, head)) {
                failure = 10;
                break;
            }
            ++next;
            if (next >= (1 << width) && width < 12)
                ++width;
        }
        previous = code;
    }
    r->iBandBytes = static_cast<int32_t>(done);
    r->wCodeWidth = static_cast<uint16_t>(width);
    s->next = static_cast<uint16_t>(next);
    s->previous = previous < 0 ? kNoCode : static_cast<uint16_t>(previous);
    // The entry the last code opened counts as taken.
    r->wNextCode = static_cast<uint16_t>(previous < 0 || next >= kMaxCode ? next : next + 1);
    if (failure != 0)
        return Fail(failure);
    const int64_t lines = done / (r->wWidth > 0 ? r->wWidth : 1);
    return static_cast<int>(lines < n ? lines : n);
}

BRM_CODEC_EXPORT int funcGIFDecomp(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    DefaultWindow(r);
    if (funcSetupGIF(r) < 0)
        return FailDecoding(r, 0);
    const int count = r->wWinHeight == r->wHeight || r->bInterlaced ? r->wHeight : r->wWinTop + r->wWinHeight;
    auto deliver = [r](int lines) {
        const int m = funcSetImage(r, lines);
        return m <= 0 || Display(r, m, r->pbBand);
    };
    if (!r->bInterlaced) {
        for (int left = count; left > 0;) {
            const int n = left < 8 ? left : 8;
            const int got = funcReadGIF(r, n);
            if (got < 0)
                return FailDecoding(r, 0);
            if (!deliver(got))
                return FailDecoding(r, 0);
            r->wLine = static_cast<uint16_t>(r->wLine + got);
            r->wLinesDone = static_cast<uint16_t>(r->wLinesDone + got);
            left -= got;
        }
    } else {
        for (int pass = 0; pass < 4; ++pass)
            for (int line = stGIFInterleavedStartLine[pass]; line < count; line += stGIFInterleavedSkipLines[pass]) {
                if (funcReadGIF(r, 1) < 0)
                    return FailDecoding(r, 0);
                r->wLine = static_cast<uint16_t>(line);
                if (!deliver(1))
                    return FailDecoding(r, 0);
                ++r->wLinesDone;
            }
    }
    funcExitGIF(r);
    return 0;
}

BRM_CODEC_EXPORT int funcExitGIF(DecompStruct* r) { return ExitDecoding(r); }

BRM_CODEC_EXPORT int funcGetImage(uint8_t* buffer, int64_t* offset, int* index, int descriptor, int* count, int skip) {
    if (buffer == nullptr || offset == nullptr || index == nullptr || count == nullptr)
        return 0;
    for (;;) {
        if (!Ensure(buffer, index, count, descriptor, 1))
            return 0;
        const uint8_t b = buffer[*index];
        if (b == ';')
            return -1;
        if (b == ',' && skip == 0)
            return 1;
        if (b == ',') {
            if (!Ensure(buffer, index, count, descriptor, 10))
                return 0;
            const int packed = buffer[*index + 9];
            int bytes = 10 + ((packed & 0x80) ? 3 * (1 << ((packed & 7) + 1)) : 0) + 1;
            if (!Skip(buffer, offset, index, count, descriptor, bytes) ||
                !SkipSubBlocks(buffer, offset, index, count, descriptor))
                return 0;
            skip = 0;
            continue;
        }
        if (b != '!' || !Ensure(buffer, index, count, descriptor, 2))
            return 0;
        const uint8_t label = buffer[*index + 1];
        if (label != 0xFE && label != 0x01 && label != 0xF9 && label != 0xFF)
            return 0;
        if (!Skip(buffer, offset, index, count, descriptor, 2) ||
            !SkipSubBlocks(buffer, offset, index, count, descriptor))
            return 0;
    }
}

int brm::imagefiles::GifImagesInFile(DecompStruct* r, GifImageEntry* table, int capacity) {
    if (r == nullptr)
        return Fail(12);
    if (r->iFile == -1)
        return Fail(1);
    if (funcSeekFile(r->iFile, r->lStartOffset, 0) == -1)
        return Fail(3);
    auto* buffer = static_cast<uint8_t*>(std::malloc(17440));
    if (buffer == nullptr)
        return Fail(2);
    int count = func1ReadFile(r->iFile, buffer, kInputBlock);
    if (count < 13) {
        std::free(buffer);
        return Fail(4);
    }
    if (std::memcmp(buffer, "GIF", 3) != 0) {
        std::free(buffer);
        return Fail(5);
    }
    const int packed = buffer[10];
    r->wBitsPerPixel = static_cast<int16_t>((packed & 7) + 1);
    r->wColors = static_cast<int16_t>(1 << r->wBitsPerPixel);
    int index = 0;
    int64_t offset = 0;
    int found = 0;
    const int header = 13 + ((packed & 0x80) ? 3 * r->wColors : 0);
    if (Skip(buffer, &offset, &index, &count, r->iFile, header)) {
        int skip = 0;
        while (found < capacity && funcGetImage(buffer, &offset, &index, r->iFile, &count, skip) == 1 &&
               Ensure(buffer, &index, &count, r->iFile, 10)) {
            const uint8_t* d = buffer + index;
            if (table != nullptr) {
                table[found].lOffset = offset;
                table[found].wWidth = Le16(d + 5);
                table[found].wHeight = Le16(d + 7);
                table[found].wBits = static_cast<uint16_t>((d[9] & 7) + 1);
            }
            ++found;
            skip = 1;
        }
    }
    std::free(buffer);
    if (found == 0)
        return Fail(4);
    return found;
}

BRM_CODEC_EXPORT int funcGIFImagesInFile(DecompStruct* r, GifImageEntry* table) {
    return brm::imagefiles::GifImagesInFile(r, table, INT_MAX);
}
