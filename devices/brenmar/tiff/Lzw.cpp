// The LZW strip decoder of 8-bit grey TIFFs: codes most significant bit first, 9 to 12 bits with
// the early width change, strings kept as linked runs of at most 8 bytes.
#include "TiffReader.h"

#include "Frame.h"

#include <cstdlib>
#include <cstring>

#define BRM_TIFF_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kClear = 256, kEnd = 257, kFirstFree = 258, kEntries = 4096;
constexpr int kStackDepth = 520; // 4096 / 8 links and the root, with room
constexpr uint32_t kInputSize = 16384, kRefill = 4096, kLowWater = 10;
constexpr uint16_t kNoCode = 0xFFFF;
constexpr size_t kPoolSize = 256 + kEntries * 8 + 512;
constexpr uint32_t kWordMask[13] = {0, 1, 3, 7, 15, 31, 63, 127, 255, 511, 1023, 2047, 4095};

// How a decoding stopped before its lines were complete (kept in the record's wBlockRemain).
enum Stop : uint16_t { kRunning = 0, kEndCode = 1, kInputEnd = 2 };

struct Entry {
    uint16_t position; // of the own bytes in the pool
    uint16_t length;   // own bytes, 1 to 8
    uint16_t link;     // entry whose string comes first; 0 = none
};

struct Tables {
    Entry entries[kEntries + 1];
    uint16_t stack[kStackDepth];
};

int Fail(int code) {
    brm::codec::SetImageError(code);
    return -1;
}

Tables* TablesOf(DecompStruct* r) { return static_cast<Tables*>(r->pReaderTable); }

void ClearTable(DecompStruct* r) {
    r->wNextCode = kFirstFree;
    r->wCodeWidth = 9;
    r->wPoolPos = 256;
    r->wLzwBandTarget = kNoCode; // the previous code
}

// Appends the string of `code` to the band; false when the chain is deeper than the stack allows.
bool Emit(DecompStruct* r, uint16_t code) {
    Tables* t = TablesOf(r);
    int depth = 0;
    for (uint16_t c = code;;) {
        if (depth == kStackDepth)
            return false;
        t->stack[depth++] = c;
        if (t->entries[c].link == 0)
            break;
        c = t->entries[c].link;
    }
    uint8_t* out = r->pbBand + r->iBandBytes;
    size_t total = 0;
    for (int d = depth - 1; d >= 0; --d)
        total += t->entries[t->stack[d]].length;
    if (r->iBandBytes + total + 1 > static_cast<size_t>(r->iBandSize))
        return false;
    for (int d = depth - 1; d >= 0; --d) {
        const Entry& e = t->entries[t->stack[d]];
        std::memcpy(out, r->pbReaderBuffer + e.position, e.length);
        out += e.length;
    }
    r->iBandBytes += static_cast<int32_t>(total);
    return true;
}

void AddEntry(DecompStruct* r, uint16_t previous, uint8_t byte) {
    if (r->wNextCode >= kEntries)
        return;
    Tables* t = TablesOf(r);
    const Entry& e = t->entries[previous];
    Entry added;
    added.position = r->wPoolPos;
    if (e.length < 8) {
        std::memmove(r->pbReaderBuffer + r->wPoolPos, r->pbReaderBuffer + e.position, e.length);
        r->pbReaderBuffer[r->wPoolPos + e.length] = byte;
        added.length = static_cast<uint16_t>(e.length + 1);
        added.link = e.link;
    } else {
        r->pbReaderBuffer[r->wPoolPos] = byte;
        added.length = 1;
        added.link = previous;
    }
    r->wPoolPos = static_cast<uint16_t>(r->wPoolPos + added.length);
    t->entries[r->wNextCode++] = added;
    // The width grows one code early, as TIFF writers switch.
    if (r->wNextCode == 511)
        r->wCodeWidth = 10;
    else if (r->wNextCode == 1023)
        r->wCodeWidth = 11;
    else if (r->wNextCode == 2047)
        r->wCodeWidth = 12;
}

// Keeps at least the low-water mark of coded bytes ahead of the read position when the input has them.
void Refill(DecompStruct* r) {
    const uint32_t left = r->wInputCount > r->wInputIndex ? uint32_t(r->wInputCount - r->wInputIndex) : 0;
    if (left >= kLowWater)
        return;
    std::memmove(r->pbInput, r->pbInput + r->wInputIndex, left);
    const int got = funcReadInput(r, r->pbInput + left, kRefill);
    r->wInputIndex = 0;
    r->wInputCount = static_cast<uint16_t>(left + (got > 0 ? static_cast<uint32_t>(got) : 0));
}

// The next code; -1 when the input has no whole code left.
int NextCode(DecompStruct* r) {
    Refill(r);
    const uint32_t bits = r->wBitOffset + r->wCodeWidth;
    if (uint64_t(r->wInputIndex) * 8 + bits > uint64_t(r->wInputCount) * 8)
        return -1;
    const uint8_t* p = r->pbInput + r->wInputIndex;
    const uint32_t word = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
    const int code = static_cast<int>((word >> (24 - bits)) & kWordMask[r->wCodeWidth]);
    r->wInputIndex = static_cast<uint16_t>(r->wInputIndex + bits / 8);
    r->wBitOffset = static_cast<uint16_t>(bits % 8);
    return code;
}

void FreeBuffers(DecompStruct* r) {
    std::free(r->pReaderTable);
    std::free(r->pbReaderBuffer);
    std::free(r->pbBand);
    std::free(r->pbInput);
    r->pReaderTable = nullptr;
    r->pbReaderBuffer = r->pbBand = r->pbInput = nullptr;
}

} // namespace

BRM_TIFF_EXPORT int funcSetupLZW(DecompStruct* r) {
    if (r == nullptr)
        return Fail(12);
    if (r->pbPalette == nullptr)
        return Fail(6);
    if (r->wBitsPerPixel != 8)
        return Fail(13);
    for (int i = 0; i < 256; ++i)
        std::memset(r->pbPalette + 3 * i, i, 3);
    r->wBlockRemain = kRunning;
    r->wBitOffset = 0;
    r->iBandTarget = 0;
    // The band counters are 16-bit: lines of at most 8191 pixels.
    if (r->wWinLeft + r->wWinWidth > r->wWidth || r->wWinTop + r->wWinHeight > r->wHeight || r->wWidth == 0 ||
        r->wWidth > 8191)
        return Fail(8);
    r->iBandSize = r->wWidth * 8 + 4128;
    r->pbInput = static_cast<uint8_t*>(std::calloc(16716, 1));
    r->pbBand = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(r->iBandSize) + 32, 1));
    r->pReaderTable = std::calloc(1, sizeof(Tables));
    r->pbReaderBuffer = static_cast<uint8_t*>(std::calloc(kPoolSize, 1));
    if (r->pbInput == nullptr || r->pbBand == nullptr || r->pReaderTable == nullptr || r->pbReaderBuffer == nullptr)
        return Fail(2);
    Tables* t = TablesOf(r);
    for (int i = 0; i < 256; ++i) {
        r->pbReaderBuffer[i] = static_cast<uint8_t>(i);
        t->entries[i] = Entry{static_cast<uint16_t>(i), 1, 0};
    }
    r->wInputBufferSize = kInputSize;
    r->wInputIndex = 0;
    r->iBandBytes = 0;
    r->wLinesDone = 0;
    r->iError = 0;
    if (r->lInputPosition < 0 || funcSeekInput(r, r->lInputPosition, 0) == -1)
        return Fail(3);
    const uint32_t first = kInputSize - static_cast<uint32_t>(r->lInputPosition % kInputSize);
    const int got = funcReadInput(r, r->pbInput, first);
    r->wInputCount = static_cast<uint16_t>(got > 0 ? got : 0);
    ClearTable(r);
    return 1;
}

BRM_TIFF_EXPORT int funcReadLZW(DecompStruct* r, int lines) {
    if (r == nullptr || r->pReaderTable == nullptr || lines < 0)
        return Fail(12);
    const int32_t delivered = static_cast<int32_t>(r->iBandTarget);
    if (r->iBandBytes > delivered) {
        std::memmove(r->pbBand, r->pbBand + delivered, static_cast<size_t>(r->iBandBytes - delivered));
        r->iBandBytes -= delivered;
    } else {
        r->iBandBytes = 0;
    }
    const int32_t request = lines * r->wWidth;
    while (r->iBandBytes < request && r->wBlockRemain == kRunning) {
        const int code = NextCode(r);
        if (code < 0) {
            r->wBlockRemain = kInputEnd;
            break;
        }
        if (code == kEnd) {
            r->wBlockRemain = kEndCode;
            break;
        }
        if (code == kClear) {
            ClearTable(r);
            continue;
        }
        const uint16_t previous = r->wLzwBandTarget;
        if (code > r->wNextCode || (code == r->wNextCode && previous == kNoCode) || code == kClear + 1 ||
            (previous == kNoCode && code >= 256))
            return Fail(10);
        const int32_t start = r->iBandBytes;
        if (code < r->wNextCode) {
            if (!Emit(r, static_cast<uint16_t>(code)))
                return Fail(10);
            if (previous != kNoCode)
                AddEntry(r, previous, r->pbBand[start]);
        } else {
            // The code being defined: the previous string and its own first byte.
            if (!Emit(r, previous))
                return Fail(10);
            const uint8_t first = r->pbBand[start];
            r->pbBand[r->iBandBytes++] = first;
            AddEntry(r, previous, first);
        }
        r->wLzwBandTarget = static_cast<uint16_t>(code);
    }
    int whole = r->iBandBytes / r->wWidth;
    if (whole > lines)
        whole = lines;
    r->iBandTarget = static_cast<uint32_t>(whole * r->wWidth);
    return whole;
}

BRM_TIFF_EXPORT int funcExitLZW(DecompStruct* r) {
    if (r != nullptr)
        FreeBuffers(r);
    return 0;
}

BRM_TIFF_EXPORT int funcLZWDecomp(DecompStruct* r) {
    if (r == nullptr || r->pfnDisplay == nullptr)
        return Fail(12);
    if (funcSetupLZW(r) < 0) {
        funcExitLZW(r);
        r->iError = funcImageError();
        return -1;
    }
    if (r->wWinWidth == 0)
        r->wWinWidth = static_cast<uint16_t>(r->wWidth - r->wWinLeft);
    if (r->wWinHeight == 0)
        r->wWinHeight = static_cast<uint16_t>(r->wHeight - r->wWinTop);
    const int total = r->wWinHeight == r->wHeight ? r->wHeight : r->wWinTop + r->wWinHeight;
    r->wLine = 0;
    if (r->bInterlaced) {
        funcExitLZW(r);
        r->iError = 13;
        return -1;
    }
    auto failed = [r](int code) {
        funcExitLZW(r);
        if (code != 0)
            Fail(code);
        r->iError = funcImageError();
        return -1;
    };
    while (r->wLine < total) {
        const int want = total - r->wLine < 8 ? total - r->wLine : 8;
        const int got = funcReadLZW(r, want);
        if (got < 0)
            return failed(0);
        const int count = got > 0 ? funcSetImage(r, got) : 0;
        if (count > 0) {
            r->iDisplayResult =
                r->pfnDisplay(0, r->wOutLine, r->wWinWidth, r->wOutLine + count, r->pbBand, r->iDisplayUser);
            if (r->iDisplayResult != 0)
                return failed(14);
        }
        r->wLine = static_cast<uint16_t>(r->wLine + got);
        r->wLinesDone = static_cast<uint16_t>(r->wLinesDone + got);
        // A strip that ends early is never reported as complete.
        if (got < want)
            return failed(r->wBlockRemain == kInputEnd ? 4 : 9);
    }
    funcExitLZW(r);
    return 0;
}

BRM_TIFF_EXPORT int funcInitLZWDecomp(DecompStruct* r) { return r != nullptr && r->wBitsPerPixel == 8 ? 0 : 5; }
